// The merge rule of sync as a pure function: vectors, ancestors, ties,
// tombstones, paragraph merges and conflict copies.
#include <gtest/gtest.h>

#include "sync/layout.hpp"
#include "sync/merge.hpp"

namespace quillmere::sync {
namespace {

// Tests the sync merge rule as pure functions. compare and join work on version vectors;
// merge_versions chooses between a local and a remote Version given an optional common ancestor;
// merge_concurrent merges two versions even when their vectors say one is old news;
// merge_paragraphs and split_blocks do the three-way merge on blocks of content. The version
// helper gives every Version the same uid, so cases differ only in title, text, vector, stamp,
// device and deletion. The cases check that outcomes follow vectors and never stamps, that a
// conflict keeps one side and copies the other, and that swapping the roles gives the same result.
const std::string A(32, 'a');
// B compares greater than A, and the equal-stamp test relies on that.
const std::string B(32, 'b');
// One day in milliseconds, used to skew a stamp by a day.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

// All versions share one uid, so they are versions of a single note. Device A gets the name that
// shows up in the conflict copy title; every other device gets the other name.
Version version(std::string title, std::string content, VersionVector vector, std::int64_t stamp,
                const std::string& device, bool deleted = false) {
    Version v;
    v.uid = std::string(32, 'c');
    v.title = std::move(title);
    v.content = std::move(content);
    v.vector = std::move(vector);
    v.stamp = stamp;
    v.device = device;
    v.device_name = device == A ? "书房" : "笔记本";
    v.deleted = deleted;
    return v;
}

TEST(SyncVectors, CompareAndJoin) {
    struct Case {
        VersionVector a, b;
        Order expected;
    };
    // Order gives a's relation to b. {A:1} against {A:1,B:1} is Before, since no counter of a is
    // larger and one is smaller. {A:2} against {A:1,B:1} is Concurrent, since each side is ahead
    // on one device. A missing key counts as zero.
    const Case cases[] = {
        {{}, {}, Order::Equal},
        {{{A, 1}}, {{A, 1}}, Order::Equal},
        {{{A, 1}}, {{A, 2}}, Order::Before},
        {{{A, 2}}, {{A, 1}}, Order::After},
        {{{A, 1}}, {{A, 1}, {B, 1}}, Order::Before},
        {{{A, 2}}, {{A, 1}, {B, 1}}, Order::Concurrent},
        {{{A, 1}, {B, 0}}, {{A, 1}}, Order::Equal},  // a zero counter is no news
        {{{B, 3}}, {{A, 3}}, Order::Concurrent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.expected) << vector_text(c.a) << " vs " << vector_text(c.b);
    }
    // join takes the larger counter for each device: A is max(2,1)=2 and B is max(1,5)=5.
    EXPECT_EQ(join({{A, 2}, {B, 1}}, {{A, 1}, {B, 5}}), (VersionVector{{A, 2}, {B, 5}}));
}

TEST(SyncMerge, DecidesByVectorsNeverByClocks) {
    const std::string base = "<p>one</p>";
    struct Case {
        const char* name;
        Version local, remote;
        Outcome outcome;
        std::string content;
        bool deleted;
    };
    // Stamps are skewed against the vectors, so a case passes only if the vectors decide. An edit
    // beats a delete whichever side has the later stamp (1 against 99).
    const Case cases[] = {
        {"old news, even with a clock a day fast", version("t", "<p>new</p>", {{A, 2}}, 0, A),
         version("t", base, {{A, 1}}, kDay, B), Outcome::KeepLocal, "<p>new</p>", false},
        {"newer version, even with a clock a day slow", version("t", base, {{A, 1}}, kDay, A),
         version("t", "<p>new</p>", {{A, 1}, {B, 1}}, 0, B), Outcome::TakeRemote, "<p>new</p>",
         false},
        {"the same version", version("t", base, {{A, 1}}, 5, A), version("t", base, {{A, 1}}, 5, A),
         Outcome::KeepLocal, base, false},
        {"a delete seen after the edit", version("t", base, {{A, 1}}, 5, A),
         version("t", base, {{A, 1}, {B, 1}}, 6, B, true), Outcome::TakeRemote, base, true},
        {"concurrent, same text: converged", version("t", "<p>x</p>", {{A, 2}}, 5, A),
         version("t", "<p>x</p>", {{A, 1}, {B, 1}}, 9, B), Outcome::Converged, "<p>x</p>", false},
        {"concurrent deletes converge", version("t", base, {{A, 2}}, 5, A, true),
         version("t", base, {{A, 1}, {B, 1}}, 6, B, true), Outcome::Converged, base, true},
        {"an edit here beats a delete there", version("t", "<p>kept</p>", {{A, 2}}, 1, A),
         version("t", base, {{A, 1}, {B, 1}}, 99, B, true), Outcome::KeepLocal, "<p>kept</p>",
         false},
        {"an edit there beats a delete here", version("t", base, {{A, 2}}, 99, A, true),
         version("t", "<p>kept</p>", {{A, 1}, {B, 1}}, 1, B), Outcome::TakeRemote, "<p>kept</p>",
         false},
    };
    for (const auto& c : cases) {
        // Every case merges against the same ancestor, content base under {A:1}.
        const auto merged = merge_versions(c.local, c.remote, version("t", base, {{A, 1}}, 0, A));
        EXPECT_EQ(merged.outcome, c.outcome) << c.name;
        EXPECT_EQ(merged.result.content, c.content) << c.name;
        EXPECT_EQ(merged.result.deleted, c.deleted) << c.name;
        EXPECT_FALSE(merged.copy) << c.name;
        // Whatever is kept has seen both versions, so neither comes back as news.
        if (c.outcome != Outcome::KeepLocal || merged.result.vector != c.local.vector) {
            EXPECT_TRUE(seen_by(c.local.vector, merged.result.vector)) << c.name;
            EXPECT_TRUE(seen_by(c.remote.vector, merged.result.vector)) << c.name;
        }
    }
}

TEST(SyncMerge, EditAgainstDeleteRevivesTheNote) {
    // The local side deleted the note with the later stamp (10 against 5), yet the remote edit
    // wins, sets revived and brings its own title.
    const auto merged =
        merge_versions(version("t", "<p>a</p>", {{A, 2}}, 10, A, true),
                       version("t2", "<p>b</p>", {{A, 1}, {B, 1}}, 5, B), std::nullopt);
    EXPECT_TRUE(merged.revived);
    EXPECT_FALSE(merged.result.deleted);
    EXPECT_EQ(merged.result.title, "t2");
    // The kept version's vector is the join of {A:2} and {A:1,B:1}.
    EXPECT_EQ(merged.result.vector, (VersionVector{{A, 2}, {B, 1}}));
}

TEST(SyncMerge, DifferentParagraphsMergeAgainstTheAncestor) {
    const Version ancestor = version("t", "<p>one</p><p>two</p><p>three</p>", {{A, 1}}, 0, A);
    // Here changes paragraph one; there changes paragraph two and appends a fourth. The edits do
    // not touch, so both survive in the result.
    const Version here = version("t", "<p>ONE</p><p>two</p><p>three</p>", {{A, 2}}, 5, A);
    const Version there =
        version("t", "<p>one</p><p>TWO</p><p>three</p><p>four</p>", {{A, 1}, {B, 1}}, 6, B);
    const auto merged = merge_versions(here, there, ancestor);
    EXPECT_EQ(merged.outcome, Outcome::Merged);
    EXPECT_EQ(merged.result.content, "<p>ONE</p><p>TWO</p><p>three</p><p>four</p>");
    EXPECT_FALSE(merged.copy);
    EXPECT_EQ(merged.result.vector, (VersionVector{{A, 2}, {B, 1}}));
}

TEST(SyncMerge, OverlappingEditsKeepTheLaterAndCopyTheOther) {
    const Version ancestor = version("t", "<p>one</p>", {{A, 1}}, 0, A);
    const Version here = version("t", "<p>mine</p>", {{A, 2}}, 100, A);
    const Version there = version("t", "<p>theirs</p>", {{A, 1}, {B, 1}}, 200, B);
    // Both sides rewrote the only paragraph, so there wins on the later stamp, 200 against 100.
    const auto merged = merge_versions(here, there, ancestor);
    ASSERT_EQ(merged.outcome, Outcome::Conflict);
    EXPECT_EQ(merged.result.content, "<p>theirs</p>");
    ASSERT_TRUE(merged.copy);
    // The copy is titled with the losing side's device name, and its text links back to the
    // original note by uid.
    EXPECT_EQ(merged.copy->title, "t（冲突副本 · 书房）");
    EXPECT_TRUE(merged.copy->content.starts_with("<p>mine</p>"));
    EXPECT_NE(merged.copy->content.find("quillmere-note://uid/" + here.uid), std::string::npos);
    // The copy gets a new hex uid, different from the note it was copied from.
    EXPECT_TRUE(is_hex_id(merged.copy->uid));
    EXPECT_NE(merged.copy->uid, here.uid);
}

TEST(SyncMerge, EqualStampsGoToTheGreaterDeviceId) {
    const Version here = version("t", "<p>mine</p>", {{A, 2}}, 100, A);
    const Version there = version("t", "<p>theirs</p>", {{A, 1}, {B, 1}}, 100, B);
    // Both stamps are 100, so device B, the greater id, wins in either argument order.
    EXPECT_EQ(merge_versions(here, there, std::nullopt).result.content, "<p>theirs</p>");
    EXPECT_EQ(merge_versions(there, here, std::nullopt).result.content, "<p>theirs</p>");
}

TEST(SyncMerge, EqualVectorsWithDifferentTextLoseNeither) {
    // Two writers used one counter. A remembered version under that same
    // vector is one of the two, never the ancestor of the other.
    const Version x = version("t", "<p>x</p>", {{A, 2}}, 1, A);
    const Version y = version("t", "<p>y</p>", {{A, 2}}, 2, B);
    // No ancestor, either of the two equal-vector versions, and an older version under {A:1}. In
    // the last one both sides rewrote its single paragraph, so every ancestor leads to a conflict.
    const std::optional<Version> ancestors[] = {std::nullopt, x, y,
                                                version("t", "<p>o</p>", {{A, 1}}, 0, A)};
    for (const auto& ancestor : ancestors) {
        for (const auto& [local, remote] : {std::pair{x, y}, std::pair{y, x}}) {
            const auto merged = merge_versions(local, remote, ancestor);
            SCOPED_TRACE(ancestor ? ancestor->content : "no ancestor");
            ASSERT_EQ(merged.outcome, Outcome::Conflict);
            // y wins on its later stamp, 2 against 1, and x survives only as the copy.
            EXPECT_EQ(merged.result.content, "<p>y</p>");
            ASSERT_TRUE(merged.copy);
            EXPECT_TRUE(merged.copy->content.starts_with("<p>x</p>"));
        }
    }
    // Where the true ancestor is known, different paragraphs still merge.
    const auto merged = merge_versions(version("t", "<p>1!</p><p>2</p>", {{A, 2}}, 1, A),
                                       version("t", "<p>1</p><p>2!</p>", {{A, 2}}, 2, B),
                                       version("t", "<p>1</p><p>2</p>", {{A, 1}}, 0, A));
    EXPECT_EQ(merged.outcome, Outcome::Merged);
    EXPECT_EQ(merged.result.content, "<p>1!</p><p>2!</p>");
}

TEST(SyncMerge, VersionsKnownConcurrentAreMergedWhateverTheirVectors) {
    // A version found under a counter this machine has already gone past, yet
    // never held here: the vectors say "old news", the merge keeps it.
    const Version ancestor = version("t", "<p>1</p><p>2</p>", {{A, 1}}, 0, A);
    const Version here = version("t", "<p>1!</p><p>2</p>", {{A, 3}}, 9, A);
    const Version found = version("t", "<p>1</p><p>2?</p>", {{A, 2}}, 5, A);
    // here's {A:3} is After found's {A:2}, so merge_versions keeps local and would lose found's
    // edit to paragraph two.
    ASSERT_EQ(merge_versions(here, found, ancestor).outcome, Outcome::KeepLocal);
    auto merged = merge_concurrent(here, found, ancestor);
    EXPECT_EQ(merged.outcome, Outcome::Merged);
    EXPECT_EQ(merged.result.content, "<p>1!</p><p>2?</p>");
    // The result keeps here's vector, which already covers {A:2}.
    EXPECT_EQ(merged.result.vector, here.vector);
    // This found version changes paragraph one, which here also changed. here wins on its later
    // stamp, 9 against 5, and found goes into the copy.
    merged = merge_concurrent(here, version("t", "<p>1?</p><p>2</p>", {{A, 2}}, 5, A), ancestor);
    ASSERT_EQ(merged.outcome, Outcome::Conflict);
    EXPECT_EQ(merged.result.content, here.content);
    ASSERT_TRUE(merged.copy);
    EXPECT_TRUE(merged.copy->content.starts_with("<p>1?</p><p>2</p>"));
}

// Both machines run the rule with the roles swapped and must end equal: same
// text, same vector, the same conflict copy.
TEST(SyncMerge, BothMachinesReachTheSameResult) {
    const Version ancestor = version("t", "<p>1</p><p>2</p><p>3</p>", {{A, 1}}, 0, A);
    // Four scenarios: edits to separate paragraphs with equal stamps, rival edits to one
    // paragraph, a delete against an edit with a new title, and a title change against a paragraph
    // change.
    const std::pair<Version, Version> pairs[] = {
        {version("t", "<p>1!</p><p>2</p><p>3</p>", {{A, 2}}, 7, A),
         version("t", "<p>1</p><p>2</p><p>3!</p>", {{A, 1}, {B, 1}}, 7, B)},
        {version("t", "<p>1!</p><p>2</p><p>3</p>", {{A, 2}}, 7, A),
         version("t", "<p>1?</p><p>2</p><p>3</p>", {{A, 1}, {B, 1}}, 3, B)},
        {version("t", "<p>x</p>", {{A, 2}}, 7, A, true),
         version("u", "<p>y</p>", {{A, 1}, {B, 1}}, 3, B)},
        {version("new title", "<p>1</p><p>2</p><p>3</p>", {{A, 2}}, 7, A),
         version("t", "<p>1</p><p>2!</p><p>3</p>", {{A, 1}, {B, 1}}, 8, B)},
    };
    for (const auto& [a, b] : pairs) {
        const auto on_a = merge_versions(a, b, ancestor);
        const auto on_b = merge_versions(b, a, ancestor);
        EXPECT_EQ(on_a.result.title, on_b.result.title);
        EXPECT_EQ(on_a.result.content, on_b.result.content);
        EXPECT_EQ(on_a.result.deleted, on_b.result.deleted);
        EXPECT_EQ(on_a.result.vector, on_b.result.vector);
        // Both sides must produce the same copy uid, so it cannot be random; the next test shows
        // it follows the inputs.
        ASSERT_EQ(on_a.copy.has_value(), on_b.copy.has_value());
        if (on_a.copy) {
            EXPECT_EQ(on_a.copy->uid, on_b.copy->uid);
            EXPECT_EQ(on_a.copy->content, on_b.copy->content);
            EXPECT_EQ(on_a.copy->title, on_b.copy->title);
        }
    }
}

TEST(SyncMerge, ConflictCopyUidFollowsTheLosingVersion) {
    const Version loser = version("t", "<p>x</p>", {{A, 2}}, 1, A);
    Version other = loser;
    other.vector = {{A, 3}};
    // The same inputs give the same uid. Changing only the vector, or only the note uid, gives a
    // different one.
    EXPECT_EQ(conflict_copy_uid(loser.uid, loser), conflict_copy_uid(loser.uid, loser));
    EXPECT_NE(conflict_copy_uid(loser.uid, loser), conflict_copy_uid(loser.uid, other));
    EXPECT_NE(conflict_copy_uid(loser.uid, loser), conflict_copy_uid(std::string(32, 'd'), loser));
}

TEST(SyncParagraphs, ThreeWayMerge) {
    struct Case {
        const char* base;
        const char* ours;
        const char* theirs;
        std::optional<std::string> expected;
    };
    // nullopt means the blocks clash. Edits to neighbouring blocks still merge, and the same
    // change made on both sides is taken once. An insertion next to a deleted block clashes, and
    // so does a delete against an edit. An img counts as a block of its own, and plain text splits
    // on lines.
    const Case cases[] = {
        {"<p>a</p><p>b</p><p>c</p>", "<p>A</p><p>b</p><p>c</p>", "<p>a</p><p>b</p><p>C</p>",
         "<p>A</p><p>b</p><p>C</p>"},
        {"<p>a</p><p>b</p><p>c</p>", "<p>A</p><p>b</p><p>c</p>", "<p>a</p><p>B</p><p>c</p>",
         "<p>A</p><p>B</p><p>c</p>"},  // neighbours
        {"<p>a</p><p>b</p><p>c</p>", "<p>a</p><p>new</p><p>b</p><p>c</p>", "<p>a</p><p>b</p>",
         "<p>a</p><p>new</p><p>b</p>"},  // an insertion here, a deletion there
        {"<p>a</p><p>b</p>", "<p>a</p><p>new</p><p>b</p>", "<p>a</p>",
         std::nullopt},  // next to each other
        {"<p>a</p><p>b</p>", "<p>a</p><p>X</p>", "<p>a</p><p>Y</p>", std::nullopt},
        {"<p>a</p><p>b</p>", "<p>a</p><p>X</p>", "<p>a</p><p>X</p>", "<p>a</p><p>X</p>"},
        {"<p>a</p><p>b</p>", "<p>a</p>", "<p>a</p><p>B</p>",
         std::nullopt},  // deleted against edited
        {"<p>a</p><img class=\"editor-image\" src=\"quillmere-image://p.png\"><p>b</p>",
         "<p>A</p><img class=\"editor-image\" src=\"quillmere-image://p.png\"><p>b</p>",
         "<p>a</p><img class=\"editor-image\" src=\"quillmere-image://p.png\"><p>b</p><p>c</p>",
         "<p>A</p><img class=\"editor-image\" src=\"quillmere-image://p.png\"><p>b</p><p>c</p>"},
        {"one\ntwo\nthree", "ONE\ntwo\nthree", "one\ntwo\nTHREE", "ONE\ntwo\nTHREE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge_paragraphs(c.base, c.ours, c.theirs), c.expected)
            << c.ours << " | " << c.theirs;
    }
}

TEST(SyncParagraphs, BlocksJoinBackToTheContent) {
    const std::string contents[] = {
        "<p>a</p><img class=\"editor-image\" alt=\"x>y\" src=\"q\"><p>b <a href=\"h\">l</a></p>",
        "<p>a</p><div><p>nested</p></div>trailing text",
        "<p>unterminated <a href=\"x\"",
        "plain\ntext\n",
    };
    for (const auto& content : contents) {
        std::string joined;
        // Joining the blocks must give back the input byte for byte, even with a > inside an
        // attribute, nested elements, an unterminated tag or plain lines.
        for (const auto& block : split_blocks(content)) joined += block;
        EXPECT_EQ(joined, content);
    }
    // Three blocks: paragraph, image, paragraph. The > inside alt does not end the img tag, and
    // the inline link stays inside its paragraph.
    EXPECT_EQ(split_blocks(contents[0]).size(), 3u);
    // The div and its nested paragraph form one block, the trailing text another.
    EXPECT_EQ(split_blocks(contents[1]).size(), 3u);
}

}  // namespace
}  // namespace quillmere::sync
