// Input that reaches the window while a frame holds it is dropped.
//
// The program has one thread: while a file dialog is open, or a hide or
// reveal runs, the window does not answer, yet the system still queues the
// clicks and keys made on it. Acted on once the frame ends, they would do
// what nobody saw asked for (two clicks on RUN during a long hide would bring
// two more save dialogs). A frame that is about to hold the window says so,
// and the window shell drops that input after the frame.
#pragma once

namespace orrelin::platform {

// The current frame holds the window: input that reaches the window until the
// frame ends is dropped. Does nothing outside a frame.
void hold_input_for_this_frame();

}  // namespace orrelin::platform
