// The commands of earlier versions and the trash: list_note_versions,
// get_note_version, restore_note_version, end_note_session,
// list_deleted_notes, restore_deleted_note and erase_deleted_note. The main
// window's page is the only one that shows them; other windows are refused.
#pragma once

#include "core/command_table.hpp"

namespace quillmere {

/// Adds the history and trash commands to the table.
void add_history_commands(CommandTable& table);

}  // namespace quillmere
