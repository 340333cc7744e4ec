// The argument readers that the commands and the page operations share.
#include "shell/json_args.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

using nlohmann::json;

// "value" / "missing" / "wrong: <type>" for one read.
template <typename T>
std::string outcome(const ArgRead<T>& read) {
    // A string read prints as the string itself. The other readers hold an optional, which prints
    // "none" when empty and otherwise goes through json dump, so 2.5 gives "value 2.5" and true
    // gives "value true".
    if (read) {
        if constexpr (std::is_same_v<T, std::string>)
            return "value " + *read;
        else
            return *read ? "value " + json(**read).dump() : "none";
    }
    // A missing key carries no found value. Any other problem names the JSON type it found,
    // through json_type_name.
    if (read.error().kind == ArgProblem::Kind::missing) return "missing";
    return "wrong: " + json_type_name(*read.error().found);
}

TEST(JsonArgs, MissingNullAndWrongTypesAreToldApart) {
    // Each key holds a different JSON type, one of them a non-ASCII string, so every reader can be
    // tried against a type it refuses.
    const json args = {
        {"text", "标题"}, {"null", nullptr}, {"number", 2.5}, {"flag", true}, {"list", {1}}};
    // The cases show that null counts as wrong unless NullArg::missing is passed, that a
    // non-object argument reads as missing, and that the optional readers give "none" for both
    // null and an absent key. The index printed on failure names the case.
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {outcome(read_string_arg(args, "text")), "value 标题"},
        {outcome(read_string_arg(args, "absent")), "missing"},
        {outcome(read_string_arg(args, "null")), "wrong: null"},
        {outcome(read_string_arg(args, "null", NullArg::missing)), "missing"},
        {outcome(read_string_arg(args, "number")), "wrong: a number with a fraction"},
        {outcome(read_string_arg(json::array({"text"}), "text")), "missing"},
        {outcome(read_optional_string_arg(args, "null")), "none"},
        {outcome(read_optional_string_arg(args, "list")), "wrong: an array"},
        {outcome(read_optional_bool_arg(args, "flag")), "value true"},
        {outcome(read_optional_bool_arg(args, "text")), "wrong: a string"},
        {outcome(read_optional_number_arg(args, "number")), "value 2.5"},
        {outcome(read_optional_number_arg(args, "flag")), "wrong: a boolean"},
        {outcome(read_optional_number_arg(args, "absent")), "none"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

}  // namespace
}  // namespace shell
