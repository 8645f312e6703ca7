// The creator the run loop calls once, before the first frame.
#pragma once

#include "app/vault_app.h"
#include "platform/window.h"

namespace orrelin {

// Sets up the toolkit (sizes at the screen's content scale, nothing saved;
// the text styles are ScreenFonts', made before the first frame), sets the
// dark look once, and gives the initial VaultApp: each field as vault_app.h
// starts it.
VaultApp create_app(const platform::CreationContext& creation);

}  // namespace orrelin
