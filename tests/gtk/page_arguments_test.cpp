// A page's arguments object as the JSON text the program reads: written whole
// by the page's engine, whatever its members are called or hold.
#include "shell/gtk/page_arguments.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

using json = nlohmann::json;

TEST(PageArguments, WriteTheObjectTheScriptMade) {
    GObjectPtr<JSCContext> context(jsc_context_new());
    struct Case {
        const char* script;  // an expression giving the arguments object
        json expected;
    } cases[] = {
        {"({bytes: 'iVBORw==', extension: 'png'})", {{"bytes", "iVBORw=="}, {"extension", "png"}}},
        {"({bytes: 'AQID'})", {{"bytes", "AQID"}}},
        {"({bytes: ''})", {{"bytes", ""}}},
        {"({extension: null, bytes: 'AQ==', other: {x: [1, '中文']}})",
         {{"bytes", "AQ=="}, {"extension", nullptr}, {"other", {{"x", {1, "中文"}}}}}},
        // Strings JSON must escape, and members of every kind.
        {"({bytes: 'a\"b\\\\c\\n'})", {{"bytes", "a\"b\\c\n"}}},
        {"({bytes: [1, 2, 255]})", {{"bytes", {1, 2, 255}}}},
        {"({bytes: 7})", {{"bytes", 7}}},
        {"({bytes: null, extension: 'gif'})", {{"bytes", nullptr}, {"extension", "gif"}}},
        {"({})", json::object()},
        {"({title: '标题', id: 3})", {{"title", "标题"}, {"id", 3}}},
    };
    for (const auto& c : cases) {
        GObjectPtr<JSCValue> args(jsc_context_evaluate(context.get(), c.script, -1));
        ASSERT_TRUE(args && jsc_value_is_object(args.get())) << c.script;
        auto text = page_arguments_json(args.get());
        ASSERT_TRUE(text) << c.script;
        EXPECT_EQ(json::parse(*text, nullptr, false), c.expected) << c.script << " -> " << *text;
    }
}

TEST(PageArguments, AnObjectJsonCannotWriteIsRefused) {
    GObjectPtr<JSCContext> context(jsc_context_new());
    for (const char* script : {"(() => { const a = {bytes: 'AQ=='}; a.self = a; return a; })()",
                               "({bytes: 'AQ==', big: 10n})"}) {
        GObjectPtr<JSCValue> args(jsc_context_evaluate(context.get(), script, -1));
        ASSERT_TRUE(args && jsc_value_is_object(args.get())) << script;
        EXPECT_FALSE(page_arguments_json(args.get())) << script;
    }
}

}  // namespace
}  // namespace shell::gtk
