// Dear ImGui's heap blocks, wiped when it frees them.
#pragma once

namespace orrelin {

// From the call on, every block Dear ImGui frees is wiped first: its edit
// buffers hold what is typed into the key field, its font atlas the glyphs
// and character list of a key shown in clear, and its arrays leave a copy in
// every block they outgrow. Called once, before the first context is made:
// blocks made before it could not be freed.
void wipe_toolkit_memory_when_freed();

}  // namespace orrelin
