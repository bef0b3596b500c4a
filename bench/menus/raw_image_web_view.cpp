// The yardstick for a page's images: a web view whose `ipc` scheme takes the body of
// `image|new` (RGBA bytes as a JSON array, width, height), builds a GdkPixbuf from the
// bytes and keeps it under an id, with no routing, access checks or resource tables.
// `resources|close` drops it again. Its page script offers the same `invoke` as the
// shell, so one page runs in both.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Answers a page's commands inside the process that shows it. The injected script turns
// `invoke(cmd, payload)` into a POST to the custom scheme, WebKit passes that to `on_ipc_request`,
// and the handler picks the command by path and replies through `answer`. Pixbufs live in `images`
// between requests, keyed by the id the page got back. The scheme and the script are set up before
// the view loads its address, so the page can call `invoke` from its first script on.
constexpr char kScheme[] = "ipc";
// Paths are compared in percent-encoded form, as encodeURIComponent writes them:
// "plugin:image|new" becomes "plugin%3Aimage%7Cnew".
constexpr std::string_view kNewPath = "/plugin%3Aimage%7Cnew";
constexpr std::string_view kClosePath = "/plugin%3Aresources%7Cclose";

// `send` keeps the fetch found at document start, so a page that replaces window.fetch later
// doesn't change how `invoke` sends. Buffers and typed arrays go out as they are, other payloads
// as JSON. Every reply is parsed as JSON, so the handler has to answer these calls with valid JSON
// text.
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
  window.__BRIDGE_INTERNALS__ = Object.freeze({ invoke, raw: true });
})();
)js";
// Read the way the shell's platform layer reads a body, so that only the work
// between reading and answering differs.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body gives an empty vector.
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  while (true) {
    // One read may return fewer bytes than the chunk holds, so the loop goes on until 0 (end) or a
    // negative value (error).
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

// Takes over the caller's reference to `body` and drops it at the end, so callers pass a fresh
// GBytes and don't touch it again. A null `content_type` marks the reply to a CORS preflight.
void answer(WebKitURISchemeRequest* request, GBytes* body, const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (content_type == nullptr) {
    // The script's Bridge-* headers make a cross-origin POST need a preflight, which must allow
    // them before the browser sends the real request.
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    webkit_uri_scheme_response_set_content_type(response, content_type);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Bridge-Response", "ok");
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // Without this a cross-origin page reads null for Bridge-Response, and `invoke` would throw even
  // on success.
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Bridge-Response");
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// The number after `"key":` in a flat JSON text; 0 when absent.
std::uint64_t number_after(std::string_view json, std::string_view key) {
  const std::size_t at = json.find(key);
  if (at == std::string_view::npos) return 0;
  // `key` includes its quotes and colon. In {"width":64,"height":32} the key "width": is found at
  // 1 and is 8 long, so parsing starts at 9 and stops at the comma with 64.
  return std::strtoull(json.data() + at + key.size(), nullptr, 10);
}

// The byte values of the `"rgba":[...]` array, read as the shell must: each checked.
bool read_rgba(std::string_view json, std::vector<std::uint8_t>& out) {
  const std::size_t at = json.find("\"rgba\":[");
  if (at == std::string_view::npos) return false;
  // Skips the 8 characters of the search text, up to the first number.
  const char* p = json.data() + at + 8;
  const char* end = json.data() + json.size();
  while (p < end && *p != ']') {
    char* next = nullptr;
    const unsigned long value = std::strtoul(p, &next, 10);
    // `next == p` means that no number could be read here. On "12,256]" the first pass stores 12
    // and steps over the comma, and the second returns false because 256 doesn't fit a byte.
    if (next == p || value > 255) return false;
    out.push_back(static_cast<std::uint8_t>(value));
    p = next;
    if (p < end && *p == ',') ++p;
  }
  return true;
}

// Each entry owns one reference to its pixbuf, so erasing one must go with a g_object_unref.
std::map<std::uint32_t, GdkPixbuf*> images;

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Preflights are answered before the body is read or a command is looked up.
  if (method != nullptr && g_strcmp0(method, "OPTIONS") == 0) {
    return answer(request, g_bytes_new(nullptr, 0), nullptr);
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const std::vector<std::uint8_t> body = read_body(request);
  const std::string_view json(reinterpret_cast<const char*>(body.data()), body.size());
  if (path == kClosePath) {
    auto it = images.find(static_cast<std::uint32_t>(number_after(json, "\"rid\":")));
    // An id that isn't in the map is no error: the reply is null either way, so closing twice does
    // no harm.
    if (it != images.end()) {
      g_object_unref(it->second);
      images.erase(it);
    }
    return answer(request, g_bytes_new_static("null", 4), "application/json");
  }
  if (path != kNewPath) return answer(request, g_bytes_new_static("null", 4), "application/json");
  const auto width = static_cast<int>(number_after(json, "\"width\":"));
  const auto height = static_cast<int>(number_after(json, "\"height\":"));
  std::vector<std::uint8_t> rgba;
  // Four bytes per pixel: a 2 by 3 image needs exactly 2 * 3 * 4 = 24 values. The cast comes first
  // so that the product is computed in size_t rather than int.
  if (!read_rgba(json, rgba) || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return answer(request, g_bytes_new_static("\"bad image\"", 11), "application/json");
  }
  // Copies the bytes, because the pixbuf outlives `rgba`, which ends with this call. The pixbuf
  // holds its own reference to the copy, so the local one can go right after.
  GBytes* pixels = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* image =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(pixels);
  // Draws again while the id is taken; otherwise the assignment below would overwrite a live entry
  // and leak its pixbuf.
  std::uint32_t id = g_random_int();
  while (images.contains(id)) id = g_random_int();
  images[id] = image;
  const std::string text = std::to_string(id);
  // A bare decimal number is valid JSON, so `invoke` resolves to the id itself. The text is copied
  // because the response may be read after this function returns.
  answer(request, g_bytes_new(text.data(), text.size()), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: raw_image_web_view <url>\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure so that an https page's requests aren't blocked as mixed content, and
  // CORS-enabled so that pages of another origin can fetch from the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, on_ipc_request, nullptr, nullptr);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  // Injected at document start, so the page's own scripts already find `invoke`; subframes don't
  // get it.
  WebKitUserScript* invoke =
      webkit_user_script_new(kInvokeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, invoke);
  webkit_user_script_unref(invoke);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The context can be set only while the view is being constructed, hence g_object_new with
  // properties. The view keeps its own reference to `scripts`, so the local one is dropped next.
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
