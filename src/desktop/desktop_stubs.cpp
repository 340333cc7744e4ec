// Temporary placeholders; each function moves to its own file as it is built.
#include "desktop/desktop.hpp"

#include <nlohmann/json.hpp>

namespace quillmere::desktop {


}  // namespace quillmere::desktop
