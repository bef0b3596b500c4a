// The yardstick for Kelvora's command transport: a web view whose `ipc` scheme reads
// each request body and answers at once, with no parsing, routing or access checks.
// Its page script offers the same `invoke` as the shell, so one page runs in both.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <vector>

namespace {

constexpr char kScheme[] = "ipc";
constexpr char kAnswer[] = "\"0.2.0\"";

// The request half of the shell's page transport, minus the fallback and callbacks:
// POST to ipc://localhost/<command>, bytes as octet-stream, anything else as JSON.
constexpr char kInvokeScript[] = R"js(
(function () {
  const send = window.fetch.bind(window);
  const id = () => window.crypto.getRandomValues(new Uint32Array(1))[0];
  async function invoke(cmd, payload = {}) {
    const bytes = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
    const response = await send(`ipc://localhost/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      body: bytes ? payload : JSON.stringify(payload),
      headers: {
        'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
        'Bridge-Callback': String(id()),
        'Bridge-Error': String(id()),
        'Bridge-Invoke-Key': 'raw',
      },
    });
    const value = await response.json();
    if (response.headers.get('Bridge-Response') !== 'ok') throw value;
    return value;
  }
  window.__BRIDGE_INTERNALS__ = Object.freeze({ invoke });
})();
)js";

// Read the way the shell's platform layer reads a body, so that only the work
// between reading and answering differs.
void drain_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return;
  std::vector<std::uint8_t> body;
  std::uint8_t chunk[16384];
  while (true) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool preflight = method != nullptr && g_strcmp0(method, "OPTIONS") == 0;
  if (!preflight) drain_body(request);
  const gsize size = preflight ? 0 : sizeof kAnswer - 1;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kAnswer, static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    webkit_uri_scheme_response_set_content_type(answer, "application/json");
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Bridge-Response", "ok");
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Bridge-Response");
  webkit_uri_scheme_response_set_status(answer, 200, nullptr);
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: raw_ipc_webview <url>\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, on_ipc_request, nullptr, nullptr);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  WebKitUserScript* invoke =
      webkit_user_script_new(kInvokeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, invoke);
  webkit_user_script_unref(invoke);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
