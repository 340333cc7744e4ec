// The store's lock: a failure while it is held poisons it for good.
#include "core/app_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/paths.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using testing_support::TempDataFolder;

TEST(PoisoningMutex, NormalUseAndMovedGuardsLeaveItHealthy) {
    PoisoningMutex<int> mutex(std::make_unique<int>(1));
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        **guard = 2;
        auto moved = std::move(*guard);
        EXPECT_EQ(*moved, 2);
    }
    EXPECT_FALSE(mutex.poisoned());
    EXPECT_EQ(**mutex.lock(), 2);
}

TEST(PoisoningMutex, ExceptionWhileHeldPoisonsEveryLaterLock) {
    PoisoningMutex<int> mutex(std::make_unique<int>(1));
    EXPECT_THROW(
        {
            auto guard = mutex.lock();
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = mutex.lock();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
    }
}

TEST(PoisoningMutex, ExceptionCaughtInsideTheHolderDoesNotPoison) {
    PoisoningMutex<int> mutex(std::make_unique<int>(1));
    {
        auto guard = mutex.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_TRUE(mutex.lock());
}

TEST(AppStateTest, OpensTheStoreInTheDataFolderAndPoisonsForTests) {
    TempDataFolder folder;
    auto state = AppState::open(*app_data_dir());
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(std::filesystem::exists(folder.data() / "quillmere.db"));
    EXPECT_TRUE((*state)->db());
    poison_store_lock_for_testing(**state);
    auto db = (*state)->db();
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), kPoisonedLock);
}

}  // namespace
}  // namespace quillmere
