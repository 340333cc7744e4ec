// The answer to one message from a page.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

/// Replies {ok: true, value} or {ok: false, error} to one postMessage from a
/// page, exactly once. A reply that is dropped unanswered (a dialog destroyed
/// with its window, say) still answers, with a message, so no promise in the
/// page waits for ever.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PageReply();
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    void answer(const Result<nlohmann::json>& result);
    /// A successful answer whose value is already JSON text. From
    /// kTextAnswerBytes on, the page receives {ok: true, valueJson: text}
    /// and parses the text itself.
    void answer_value_text(const std::string& value_json);

    static constexpr std::size_t kTextAnswerBytes = 64 * 1024;

private:
    void send(const std::string& reply_json);

    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
    bool m_answered = false;
};

/// How an operation hands back its result; may be called later, at most once counts.
using Answer = PageAnswer;

inline Answer answer_through(std::shared_ptr<PageReply> reply) {
    return [reply = std::move(reply)](Result<nlohmann::json> result) { reply->answer(result); };
}

/// The reply's JSON text: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(const Result<nlohmann::json>& result);

}  // namespace shell::gtk
