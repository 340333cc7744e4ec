#include "shell/gtk/page_reply.hpp"

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {

std::string reply_text(const Result<nlohmann::json>& result) {
    nlohmann::json reply = result ? nlohmann::json{{"ok", true}, {"value", *result}}
                                  : nlohmann::json{{"ok", false}, {"error", result.error()}};
    // Texts from the system may hold broken UTF-8; the page still gets an answer.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : m_reply(webkit_script_message_reply_ref(reply)),
      m_context(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::~PageReply() {
    if (!m_answered)
        answer(std::unexpected(std::string("the program dropped this request unanswered")));
    webkit_script_message_reply_unref(m_reply);
}

void PageReply::answer(const Result<nlohmann::json>& result) { send(reply_text(result)); }

void PageReply::answer_value_text(const std::string& value_json) {
    if (value_json.size() < kTextAnswerBytes) {
        send("{\"ok\":true,\"value\":" + value_json + "}");
        return;
    }
    // A large answer (the whole note list) goes over as its text, which the
    // page parses: building the object tree here and copying it across to the
    // page costs several times what JSON.parse in the page does.
    if (m_answered) return;
    m_answered = true;
    GObjectPtr<JSCValue> reply(jsc_value_new_object(m_context.get(), nullptr, nullptr));
    GObjectPtr<JSCValue> ok(jsc_value_new_boolean(m_context.get(), TRUE));
    GObjectPtr<JSCValue> text(jsc_value_new_string(m_context.get(), value_json.c_str()));
    jsc_value_object_set_property(reply.get(), "ok", ok.get());
    jsc_value_object_set_property(reply.get(), "valueJson", text.get());
    webkit_script_message_reply_return_value(m_reply, reply.get());
}

void PageReply::send(const std::string& text) {
    if (m_answered) return;
    m_answered = true;
    GObjectPtr<JSCValue> value(jsc_value_new_from_json(m_context.get(), text.c_str()));
    if (!value) {
        webkit_script_message_reply_return_error_message(m_reply,
                                                         "the program could not encode its answer");
        return;
    }
    webkit_script_message_reply_return_value(m_reply, value.get());
}

}  // namespace shell::gtk
