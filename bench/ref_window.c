// The yardstick for the benchmarks: the least a WebKitGTK window needs to show the built
// web application, with a bare custom-scheme echo, a bare script-message echo and a bare
// evaluate_javascript event push.
//
//   ref_window [--automation] [--root=DIR]    (or PELLAN_BENCH_ROOT=DIR)
//
// pellan://localhost/<file>          a file under DIR, uncompressed
// POST pellan://localhost/__echo     answers with the request body
// pellan://localhost/__push?count=N&size=S
//                                    answers at once, then a thread pushes N "serial:data"
//                                    payloads of S numbers, one evaluate_javascript call each,
//                                    to window.__refEvent(payload)
// window.webkit.messageHandlers.echo.postMessage(value)
//                                    resolves with the value posted
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char *root_dir = ".";
static WebKitWebView *main_view;
static int trace_fd = -1;

// Suffixes include the dot and are matched with case, so "app.js.map" finds ".map" and "A.PNG"
// finds nothing.
static const struct {
  const char *ext, *mime;
} mime_types[] = {
    {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
    {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
    {".png", "image/png"},         {".jpg", "image/jpeg"},        {".webp", "image/webp"},
    {".ico", "image/x-icon"},      {".woff2", "font/woff2"},      {".woff", "font/woff"},
    {".ttf", "font/ttf"},          {".wasm", "application/wasm"}, {".txt", "text/plain"},
    {".map", "application/json"},
};

static const char *mime_for(const char *path) {
  for (size_t i = 0; i < G_N_ELEMENTS(mime_types); i++)
    if (g_str_has_suffix(path, mime_types[i].ext)) return mime_types[i].mime;
  return "application/octet-stream";
}

// The memory stream keeps its own reference to the body, so callers drop theirs as soon as this
// returns. The body's size becomes the response's stream length.
static void finish_bytes(WebKitURISchemeRequest *req, int status, const char *mime, GBytes *body) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse *resp = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(resp, status, NULL);
  webkit_uri_scheme_response_set_content_type(resp, mime);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

static void finish_text(WebKitURISchemeRequest *req, int status, const char *text) {
  // The text is not copied, so it must outlive the response; callers pass string literals.
  GBytes *body = g_bytes_new_static(text, strlen(text));
  finish_bytes(req, status, "text/plain", body);
  g_bytes_unref(body);
}

static void serve_file(WebKitURISchemeRequest *req, const char *path) {
  if (strcmp(path, "/") == 0 || path[0] == '\0') path = "/index.html";
  // Matches two dots anywhere in the path, so a file named "a..b.js" is refused as well.
  if (strstr(path, "..")) {
    finish_text(req, 403, "forbidden");
    return;
  }
  char *file = g_build_filename(root_dir, path, NULL);
  char *data;
  gsize size;
  if (g_file_get_contents(file, &data, &size, NULL)) {
    // The GBytes takes over data and frees it, so there is no g_free here. The type is looked up
    // from the URL path, which by now is "/index.html" for the root.
    GBytes *body = g_bytes_new_take(data, size);
    finish_bytes(req, 200, mime_for(path), body);
    g_bytes_unref(body);
  } else {
    finish_text(req, 404, "not found");
  }
  g_free(file);
}

// Reads the whole body into memory on the calling thread before it answers; a request without a
// body gets an empty 200.
static void echo(WebKitURISchemeRequest *req) {
  GInputStream *in = webkit_uri_scheme_request_get_http_body(req);
  GOutputStream *out = g_memory_output_stream_new_resizable();
  // Both branches leave the output stream closed, which g_memory_output_stream_steal_as_bytes
  // requires.
  if (in) g_output_stream_splice(out, in, G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET, NULL, NULL);
  else g_output_stream_close(out, NULL, NULL);
  GBytes *body = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(out));
  finish_bytes(req, 200, "application/json", body);
  g_bytes_unref(body);
  g_object_unref(out);
  if (in) g_object_unref(in);
}

typedef struct {
  int count, size;
} PushJob;

// Runs from the main loop because WebKitGTK may be called only on the main thread. It runs once
// per payload, after which the source's g_free releases the script.
static gboolean run_script(gpointer script) {
  webkit_web_view_evaluate_javascript(main_view, script, -1, NULL, NULL, NULL, NULL, NULL);
  return G_SOURCE_REMOVE;
}

// Runs on its own thread, owns job and frees it. It builds the text here and leaves just the
// evaluation to the main loop, without waiting for one payload to be taken before it queues the
// next.
static gpointer push_events(gpointer data) {
  PushJob *job = data;
  for (int n = 0; n < job->count; n++) {
    // Four characters per number cover a comma and up to three digits, as the values stay within 0
    // to 255.
    GString *s = g_string_sized_new(16 + job->size * 4);
    g_string_append(s, "window.__refEvent({\"portId\":\"1\",\"data\":[");
    // The sequence starts 7, 38, 69 and wraps at 256: number 8 is 255 and number 9 is 30.
    for (int i = 0; i < job->size; i++) g_string_append_printf(s, i ? ",%d" : "%d", (i * 31 + 7) & 255);
    g_string_append(s, "]})");
    // The source now owns the string. Idle sources of one priority run in the order they were
    // added, so the payloads reach the page in order.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_script, g_string_free(s, FALSE), g_free);
  }
  g_free(job);
  return NULL;
}

// A missing key gives the fallback; other values are clamped to 0 and max. For count, "-5" gives
// 0, "2000000" gives 1000000, and text without a leading number gives 0.
static int query_int(GHashTable *params, const char *key, int fallback, int max) {
  const char *v = params ? g_hash_table_lookup(params, key) : NULL;
  if (!v) return fallback;
  long n = strtol(v, NULL, 10);
  return n < 0 ? 0 : n > max ? max : (int)n;
}

static void push(WebKitURISchemeRequest *req) {
  GUri *uri = g_uri_parse(webkit_uri_scheme_request_get_uri(req), G_URI_FLAGS_NONE, NULL);
  const char *query = uri ? g_uri_get_query(uri) : NULL;
  GHashTable *params = query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, NULL) : NULL;
  // On the heap because the thread outlives this call; push_events frees it.
  PushJob *job = g_new(PushJob, 1);
  job->count = query_int(params, "count", 1, 1000000);
  job->size = query_int(params, "size", 4096, 1 << 20);
  if (params) g_hash_table_unref(params);
  if (uri) g_uri_unref(uri);
  // The request is finished before the thread exists, so the answer does not wait for any payload.
  // Nobody joins the thread, hence the unref.
  finish_text(req, 200, "ok");
  g_thread_unref(g_thread_new("push", push_events, job));
}

// The path comes without its query, so "/__push?count=5" still compares equal to "/__push".
static void on_scheme_request(WebKitURISchemeRequest *req, gpointer unused) {
  const char *path = webkit_uri_scheme_request_get_path(req);
  if (strcmp(path, "/__echo") == 0) echo(req);
  else if (strcmp(path, "/__push") == 0) push(req);
  else serve_file(req, path);
}

// Answers at once with the very value the page posted.
static gboolean on_echo_message(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                                gpointer unused) {
  webkit_script_message_reply_return_value(reply, value);
  // TRUE tells WebKit that the reply is taken care of.
  return TRUE;
}

// Writes the monotonic time of the first finished load in microseconds, then closes the descriptor
// and sets it to -1, so later loads write nothing.
static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
  if (event != WEBKIT_LOAD_FINISHED || trace_fd < 0) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[64];
  // Example: 2 s and 500000 ns print as 2000500.
  int n = snprintf(line, sizeof line, "load-finished %lld\n",
                   (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000);
  if (write(trace_fd, line, n) < 0) perror("trace");
  close(trace_fd);
  trace_fd = -1;
}

// Hands the automation session the view already on screen, so it drives this page and no second
// view is made.
static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer unused) {
  return main_view;
}

static void on_automation_started(WebKitWebContext *ctx, WebKitAutomationSession *session, gpointer unused) {
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "ref-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

static void on_view_close(WebKitWebView *view, gpointer window) { gtk_widget_destroy(window); }

int main(int argc, char **argv) {
  gboolean automation = FALSE;
  // The environment is read first, so a --root argument overrides it; with several, the last one
  // wins.
  if (getenv("PELLAN_BENCH_ROOT")) root_dir = getenv("PELLAN_BENCH_ROOT");
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
    else if (g_str_has_prefix(argv[i], "--root=")) root_dir = argv[i] + strlen("--root=");
  }
  if (getenv("PELLAN_TRACE_FD")) trace_fd = atoi(getenv("PELLAN_TRACE_FD"));

  gtk_init(&argc, &argv);
  WebKitWebContext *ctx = webkit_web_context_new();
  // Has to come before the load at the end of main, which already uses the scheme.
  webkit_web_context_register_uri_scheme(ctx, "pellan", on_scheme_request, NULL, NULL);
  if (automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  // Both properties can be set only at construction, so the view is made with g_object_new.
  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                           "is-controlled-by-automation", automation, NULL));
  g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  WebKitUserContentManager *content = webkit_web_view_get_user_content_manager(main_view);
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // detail after "::" must equal the registered name.
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo_message), NULL);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", NULL))
    fprintf(stderr, "ref_window: the echo message handler was not registered\n");
  // A page that closes itself destroys the window, whose "destroy" signal ends gtk_main and so the
  // program.
  g_signal_connect(main_view, "close", G_CALLBACK(on_view_close), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(main_view, "pellan://localhost/index.html");

  gtk_main();
  return 0;
}
