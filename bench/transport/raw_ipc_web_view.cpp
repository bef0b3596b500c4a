// The yardstick for Kelvora's command transport: a web view whose `ipc` scheme reads
// each request body and answers at once, with no parsing, routing or access checks.
// Its page script offers the same `invoke` as the shell, so one page runs in both.
// For the event and channel benchmarks (bench/stream) it also answers, by path:
//   plugin:event|listen  0; the page keeps the handler itself;
//   plugin:event|emit    null, after handing the page a delivery script with the
//                        request body, fire-and-forget;
//   GET bytes/<n>        n bytes, byte i being i % 251, made for each request.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kScheme[] = "ipc";
constexpr std::string_view kAnswer = "\"0.2.0\"";
constexpr std::string_view kEmitPath = "/plugin%3Aevent%7Cemit";
constexpr std::string_view kListenPath = "/plugin%3Aevent%7Clisten";
constexpr std::string_view kBytesPath = "/bytes/";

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
  // Event handlers by id; a delivery reaches every one of them.
  const handlers = new Map();
  function transformCallback(callback) {
    const handler = id();
    handlers.set(handler, callback);
    return handler;
  }
  Object.defineProperty(window, '__rawDeliver', {
    value({ event, payload }) {
      for (const [handler, callback] of handlers) callback({ event, payload, id: handler });
    },
  });
  window.__BRIDGE_INTERNALS__ = Object.freeze({ invoke, transformCallback, raw: true });
})();
)js";

// Read the way the shell's platform layer reads a body, so that only the work
// between reading and answering differs.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  while (true) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

// The bytes the probe program's `stream` command sends: a period of 251 bytes,
// doubled by copies.
GBytes* pattern_bytes(std::size_t size) {
  auto* data = static_cast<std::uint8_t*>(g_malloc(std::max<std::size_t>(size, 1)));
  std::size_t filled = std::min<std::size_t>(size, 251);
  for (std::size_t i = 0; i < filled; ++i) data[i] = static_cast<std::uint8_t>(i);
  while (filled < size) {
    const std::size_t n = std::min(filled, size - filled);
    std::memcpy(data + filled, data, n);
    filled += n;
  }
  return g_bytes_new_take(data, size);
}

void answer(WebKitURISchemeRequest* request, GBytes* body, const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (content_type == nullptr) {
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    webkit_uri_scheme_response_set_content_type(response, content_type);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Bridge-Response", "ok");
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Bridge-Response");
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

GBytes* text_bytes(std::string_view text) { return g_bytes_new(text.data(), text.size()); }

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && g_strcmp0(method, "OPTIONS") == 0) {
    return answer(request, g_bytes_new(nullptr, 0), nullptr);
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(kBytesPath)) {
    const auto size = std::strtoull(path.data() + kBytesPath.size(), nullptr, 10);
    return answer(request, pattern_bytes(size), "application/octet-stream");
  }
  const std::vector<std::uint8_t> body = read_body(request);
  if (path == kEmitPath) {
    std::string script = "window.__rawDeliver(";
    script.append(body.begin(), body.end());
    script += ')';
    webkit_web_view_evaluate_javascript(webkit_uri_scheme_request_get_web_view(request),
                                        script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return answer(request, text_bytes("null"), "application/json");
  }
  answer(request, text_bytes(path == kListenPath ? "0" : kAnswer), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: raw_ipc_web_view <url>\n");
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
