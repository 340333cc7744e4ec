// The store the commands reach: an operation that fails by an exception marks
// it as failed for good; everything else leaves it working.
#include "core/app_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/paths.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using testing_support::TempDataFolder;

// Each test opens a fresh AppState on app_data_dir(); m_folder is declared before m_state, so it
// is built first and destroyed last.
class AppStateTest : public testing::Test {
protected:
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
    }

    TempDataFolder m_folder;
    std::unique_ptr<AppState> m_state;
};

TEST_F(AppStateTest, OpensTheStoreInTheDataFolder) {
    // Opening creates the store file in the data folder, and a new store lists no notes.
    EXPECT_TRUE(std::filesystem::exists(m_folder.data() / "quillmere.db"));
    auto notes = m_state->with_store([](db::Database& db) { return db.list_notes(std::nullopt); });
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_TRUE(notes->empty());
}

// with_store hands back whatever the work returns: a plain value, an expected whose error passes
// through unchanged, or success for void work.
TEST_F(AppStateTest, AnswersOfEveryKindComeBackAsTheWorkGaveThem) {
    auto plain = m_state->with_store([](db::Database&) { return 7; });
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, 7);
    auto refused = m_state->with_store([](db::Database&) -> std::expected<int, std::string> {
        return std::unexpected("refused");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "refused");
    int runs = 0;
    EXPECT_TRUE(m_state->with_store([&](db::Database&) { ++runs; }));
    EXPECT_EQ(runs, 1);
    // A failure the work answers, or an exception it catches itself, is not a failed store.
    EXPECT_TRUE(m_state->with_store([](db::Database&) {
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }));
    // Neither an error answer nor a caught exception marks the store failed.
    EXPECT_FALSE(m_state->store_failed());
}

TEST_F(AppStateTest, AnExceptionLeavingTheWorkFailsEveryLaterCall) {
    // The exception still reaches the caller; with_store records the failure before letting it
    // through.
    EXPECT_THROW(
        (void)m_state->with_store([](db::Database&) -> int { throw std::runtime_error("boom"); }),
        std::runtime_error);
    EXPECT_TRUE(m_state->store_failed());
    // Checked twice to show the failed state lasts: the work never runs and each call answers
    // kPoisonedLock.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int runs = 0;
        auto again = m_state->with_store([&](db::Database&) { return ++runs; });
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), kPoisonedLock);
        EXPECT_EQ(runs, 0);
    }
}

TEST_F(AppStateTest, PoisonsForTests) {
    // Sets the same failed state without throwing, so a test can reach it directly.
    poison_store_lock_for_testing(*m_state);
    auto notes = m_state->with_store([](db::Database& db) { return db.list_notes(std::nullopt); });
    ASSERT_FALSE(notes);
    EXPECT_EQ(notes.error(), kPoisonedLock);
}

}  // namespace
}  // namespace quillmere
