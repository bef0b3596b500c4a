#include "platform/gtk/gtk_web_contexts.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/url.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_stream.h"

namespace kelvora::platform::gtk {

namespace {

// Read with every scheme request: a quark spares the lookup of the key's text.
GQuark label_quark() {
  static const GQuark quark = g_quark_from_static_string("kelvora-label");
  return quark;
}

std::string join_path(const char* folder, const std::string& name) {
  g_autofree char* path = g_build_filename(folder, name.c_str(), nullptr);
  return path;
}

// WebKit keeps its folders as UTF-8 text: a folder whose name is not (an XDG
// variable holding other bytes) reaches it empty, and it would write into the
// working folder. Such a folder, or a relative one, gives way to the usual one in
// the home folder; none when that is unusable too.
std::optional<std::string> usable_folder(const char* chosen, const char* under_home) {
  for (std::string folder :
       {std::string(chosen != nullptr ? chosen : ""), join_path(g_get_home_dir(), under_home)}) {
    if (g_path_is_absolute(folder.c_str()) && g_utf8_validate(folder.data(), -1, nullptr)) {
      return folder;
    }
  }
  return std::nullopt;
}

// A folder the website data can be kept in: it exists, or could be made, and can be
// written to. WebKit given one it cannot write keeps no page storage at all, not
// even for the run.
bool writable_folder(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  return g_access(folder.c_str(), W_OK) == 0;
}

// Mesa's shader cache lives under the cache folder; on a full disk every web process
// dies as it starts with it, the shell's crash page included. With too little room left the cache
// is off for this run; the variable is read by each web process as it starts.
constexpr guint64 kLeastFreeShaderCacheBytes = guint64{16} << 20;

void keep_the_shader_cache_off_a_full_disk() {
  if (g_getenv("MESA_SHADER_CACHE_DISABLE") != nullptr) return;
  const char* chosen = g_getenv("MESA_SHADER_CACHE_DIR");
  g_autoptr(GFile) folder =
      g_file_new_for_path(chosen != nullptr && *chosen != '\0' ? chosen : g_get_user_cache_dir());
  g_autoptr(GFileInfo) info =
      g_file_query_filesystem_info(folder, G_FILE_ATTRIBUTE_FILESYSTEM_FREE, nullptr, nullptr);
  if (info == nullptr || !g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_FILESYSTEM_FREE)) return;
  if (g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_FREE) >=
      kLeastFreeShaderCacheBytes) {
    return;
  }
  g_warning("the cache folder's disk is full: the GL shader cache is off for this run");
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
}

// The learner writes German and, in notes and questions, Vietnamese: a word either
// dictionary knows is not marked. A language whose dictionary is missing is skipped by
// the engine; the page turns checking off per field with `spellcheck`.
constexpr const char* kSpellingLanguages[] = {"de_DE", "vi_VN", nullptr};

void check_spelling(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, kSpellingLanguages);
}

// Hands a request its answer; on the main thread.
void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The stream reads the body where it lies: a large channel value is not copied
  // once more on the main thread.
  const auto size = response.body.size();
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(response.body));
  const std::uint8_t* data = body->data();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size,
      [](gpointer owned) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(owned));
      },
      body.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : response.headers) {
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
    }
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request);
}

// Answers one custom-scheme request; usable from any thread, the WebKit request
// itself is completed on the main thread.
class GtkSchemeResponder final : public SchemeResponder {
 public:
  GtkSchemeResponder(WebKitURISchemeRequest* request, MainThread& main_thread)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_thread_(main_thread) {}

  ~GtkSchemeResponder() override {
    if (request_ == nullptr) return;
    WebKitURISchemeRequest* request = request_;
    main_thread_.invoke([request] { g_object_unref(request); });
  }

  void respond(SchemeResponse response) override {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (request == nullptr) return;
    // Most commands are answered on the main thread, inside the request's own
    // handler: they are finished there without a task around them.
    if (main_thread_.is_current()) {
      finish(request, std::move(response));
      return;
    }
    main_thread_.invoke([request, response = std::move(response)]() mutable {
      finish(request, std::move(response));
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  MainThread& main_thread_;
};

}  // namespace

void set_web_view_label(WebKitWebView* view, const std::string& label) {
  g_object_set_qdata_full(G_OBJECT(view), label_quark(), g_strdup(label.c_str()), g_free);
}

GtkWebContexts::GtkWebContexts(std::string identifier,
                               const std::map<std::string, SchemeHandler, std::less<>>& schemes,
                               GtkMainThread& main_thread)
    : identifier_(std::move(identifier)), main_thread_(main_thread) {
  for (const auto& [scheme, handler] : schemes) {
    routes_.emplace(scheme, SchemeRoute{&handler, &main_thread_});
  }
}

GtkWebContexts::~GtkWebContexts() {
  for (auto& [key, context] : contexts_) g_object_unref(context);
}

base::Result<WebKitWebContext*> GtkWebContexts::context_for(const WindowSpec& spec) {
  std::string key = spec.incognito ? "private" : spec.data_directory.value_or("");
  if (spec.proxy_url) {
    auto proxy = base::Url::parse(*spec.proxy_url);
    if (!proxy) {
      return base::fail("invalid proxy address `" + *spec.proxy_url +
                        "`: " + proxy.error().message);
    }
    key += "\n" + proxy->href();
  }
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;
  WebKitWebContext* context = make_context(spec);
  contexts_.emplace(key, context);
  return context;
}

// The application's store lives under the XDG data and cache folders named by its
// identifier, with cookies kept in SQLite so that a signed-in user stays signed in.
WebKitWebContext* GtkWebContexts::make_context(const WindowSpec& spec) {
  std::optional<std::string> data_dir;
  std::optional<std::string> cache_dir;
  if (spec.incognito) {
    // nothing kept
  } else if (spec.data_directory) {
    data_dir = *spec.data_directory;
    cache_dir = join_path(spec.data_directory->c_str(), "cache");
  } else {
    auto data_root = usable_folder(g_get_user_data_dir(), ".local/share");
    auto cache_root = usable_folder(g_get_user_cache_dir(), ".cache");
    if (data_root && cache_root) {
      data_dir = join_path(data_root->c_str(), identifier_);
      cache_dir = join_path(cache_root->c_str(), identifier_);
    } else {
      g_warning(
          "no usable folder for website data (the home and XDG folders are not absolute "
          "UTF-8 paths): sign-ins and page storage last for this run only");
    }
  }
  if (data_dir && cache_dir && !(writable_folder(*data_dir) && writable_folder(*cache_dir))) {
    g_warning(
        "the website data folders %s and %s cannot be written: sign-ins and page storage "
        "last for this run only",
        data_dir->c_str(), cache_dir->c_str());
    data_dir.reset();
    cache_dir.reset();
  }
  keep_the_shader_cache_off_a_full_disk();
  WebKitWebsiteDataManager* manager = nullptr;
  if (!data_dir || !cache_dir) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    manager = webkit_website_data_manager_new("base-data-directory", data_dir->c_str(),
                                              "base-cache-directory", cache_dir->c_str(), nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager),
        join_path(data_dir->c_str(), "cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (spec.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(spec.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager,
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (auto& [scheme, route] : routes_) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, &route,
                                           nullptr);
  }
  save_downloads_to_the_downloads_folder(context);
  check_spelling(context);
  return context;
}

void GtkWebContexts::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* route = static_cast<const SchemeRoute*>(data);
  SchemeRequest plain;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  plain.method = method != nullptr ? method : "GET";
  plain.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    plain.headers.reserve(16);
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<HttpHeader>*>(out)->push_back({name, value});
        },
        &plain.headers);
  }
  // Called while the request is handled, when the responder below still holds it.
  plain.read_body = [request]() -> base::Result<std::vector<std::uint8_t>> {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return std::vector<std::uint8_t>{};
    auto body = read_stream(stream);
    g_object_unref(stream);
    return body;
  };
  plain.open_body = [request, main_thread = route->main_thread]() -> SchemeRequest::BodyPart {
    // The stream is WebKit's: taken and let go on the main thread, read in between
    // wherever the caller reads it, as GIO itself reads streams on worker threads.
    struct Stream {
      GInputStream* stream;
      MainThread* main_thread;
      ~Stream() {
        if (stream == nullptr) return;
        GInputStream* owned = stream;
        main_thread->invoke([owned] { g_object_unref(owned); });
      }
    };
    std::shared_ptr<Stream> held(
        new Stream{webkit_uri_scheme_request_get_http_body(request), main_thread});
    return [held](std::size_t most, std::vector<std::uint8_t>& out) -> base::Result<void> {
      if (held->stream == nullptr) return {};
      return read_stream_part(held->stream, most, out);
    };
  };
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (const auto* label =
            static_cast<const char*>(g_object_get_qdata(G_OBJECT(view), label_quark()))) {
      plain.web_view_label = label;
    }
  }
  (*route->handler)(std::move(plain),
                    std::make_unique<GtkSchemeResponder>(request, *route->main_thread));
}

}  // namespace kelvora::platform::gtk
