#include "app/create_app.h"

#include "app/look.h"

namespace orrelin {

VaultApp create_app(const platform::CreationContext& creation) {
    install_toolkit_defaults(creation.gui, creation.content_scale);
    set_dark_visuals(creation.gui);
    return VaultApp{};
}

}  // namespace orrelin
