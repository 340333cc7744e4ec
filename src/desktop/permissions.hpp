// Which of the shell's own operations the pages may call.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace quillmere::desktop {

/// True when the window labelled `window_label` may call the shell operation
/// `operation` with `args`: only the program's two windows, "main" and
/// "note-preview", get any, and only those in the permission table. Hiding,
/// minimising, maximising, moving, resizing, closing windows and creating bare
/// windows are not in it: the pages do those through the program's commands.
/// "opener.open_url" is allowed only for an args.url with the scheme mailto,
/// tel, http or https.
bool permitted(const std::string& window_label, const std::string& operation,
               const nlohmann::json& args);

}  // namespace quillmere::desktop
