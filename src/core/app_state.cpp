/*
 * Opens the store for an AppState and provides a test hook that marks the store as failed.
 */
#include "core/app_state.hpp"

#include <stdexcept>

namespace quillmere {

std::expected<std::unique_ptr<AppState>, std::string> AppState::open(
    const std::filesystem::path& data_folder) {
    auto database = db::Database::open(data_folder / "quillmere.db");
    if (!database) return std::unexpected(database.error());
    return std::make_unique<AppState>(data_folder, std::move(*database));
}

// The throwing work makes with_store set its failure flag and rethrow. The catch here swallows the
// exception, so only the flag remains.
void poison_store_lock_for_testing(AppState& state) {
    try {
        (void)state.with_store(
            [](db::Database&) { throw std::runtime_error("failure inside a store operation"); });
    } catch (const std::runtime_error&) {
    }
}

}  // namespace quillmere
