// The sync commands: set_sync_folder, sync_now and get_sync_status.
#pragma once

#include "core/command_table.hpp"
#include "sync/engine.hpp"

namespace quillmere {

/// {"enabled", "folder", "deviceName", "deviceId", "lastExchange",
/// "otherDevices", "lastError", "engineDetected"}
Answer sync_status_answer(const sync::Status& status);

void add_sync_commands(CommandTable& table);

}  // namespace quillmere
