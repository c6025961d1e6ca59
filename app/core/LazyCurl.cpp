// libcurl opened at its first use instead of at program start. Loading libcurl and what it needs
// (TLS, LDAP, SSH, Kerberos, IDN...) took about as long as building the whole main window, and
// nothing needs it before the window is on screen. Every libcurl function is defined here with
// the header's own signature and forwards to the library opened with dlopen; when the library
// cannot be opened, each call fails the way libcurl reports a failure (null handle,
// CURLE_FAILED_INIT), so a transfer ends with an error and never with a crash.
#define CURL_DISABLE_TYPECHECK // the variadic functions are defined here, not checked
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>

#include <dlfcn.h>

namespace {

// The function-local static is initialised once, even under concurrent first calls; a failed open
// is reported once and stays null for the rest of the run, with no second attempt.
void* library() {
    static void* const handle = [] {
        // RTLD_NOW binds every libcurl symbol at load, so an incomplete library fails here and not
        // in a later call; RTLD_LOCAL keeps its symbols from being used to resolve libraries
        // loaded later.
        void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            std::fprintf(stderr, "libcurl non disponibile: %s\n", ::dlerror());
        return h;
    }();
    return handle;
}

// Null when the library is missing or does not export the name; each forwarder then takes its
// fallback value.
template <typename F> F resolve(const char* name) {
    void* h = library();
    return h ? reinterpret_cast<F>(::dlsym(h, name)) : nullptr;
}

// The text that curl_version and the strerror forwarders return when the library is missing; it is
// static storage, so callers never free it.
constexpr const char* kUnavailable = "libcurl non disponibile";

} // namespace

// One forwarding definition per function: return type, name, parameters, arguments, and what a
// call gives when the library is missing.
#define HZ_CURL(ret, name, params, args, missing)                                                  \
    extern "C" ret name params {                                                                   \
        static const auto real = resolve<ret(*) params>(#name);                                    \
        if (!real)                                                                                 \
            return missing;                                                                        \
        return real args;                                                                          \
    }
// A void function has nothing to report, so without the library the call does nothing.
#define HZ_CURL_VOID(name, params, args)                                                           \
    extern "C" void name params {                                                                  \
        static const auto real = resolve<void(*) params>(#name);                                   \
        if (real)                                                                                  \
            real args;                                                                             \
    }

// Each forwarder resolves its own symbol once, on its first call, through a local static. The
// first forwarder called, whichever it is, opens the library. Each missing-library value is one
// that libcurl itself returns when that call fails: a null handle, -1 for a date, 0 for a
// comparison, or a code such as CURLE_FAILED_INIT, CURLSSLSET_NO_BACKENDS, CURLUE_OUT_OF_MEMORY or
// CURLSHE_NOT_BUILT_IN.
HZ_CURL(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_global_init_mem,
        (long flags, curl_malloc_callback m, curl_free_callback f, curl_realloc_callback r,
         curl_strdup_callback s, curl_calloc_callback c),
        (flags, m, f, r, s, c), CURLE_FAILED_INIT)
HZ_CURL_VOID(curl_global_cleanup, (void), ())
HZ_CURL(CURLsslset, curl_global_sslset,
        (curl_sslbackend id, const char* name, const curl_ssl_backend*** avail), (id, name, avail),
        CURLSSLSET_NO_BACKENDS)
HZ_CURL(char*, curl_version, (void), (), const_cast<char*>(kUnavailable))
HZ_CURL(curl_version_info_data*, curl_version_info, (CURLversion v), (v), nullptr)
HZ_CURL(char*, curl_getenv, (const char* variable), (variable), nullptr)
HZ_CURL(time_t, curl_getdate, (const char* p, const time_t* unused), (p, unused), -1)
HZ_CURL(int, curl_strequal, (const char* s1, const char* s2), (s1, s2), 0)
HZ_CURL(int, curl_strnequal, (const char* s1, const char* s2, size_t n), (s1, s2, n), 0)
HZ_CURL_VOID(curl_free, (void* p), (p))
HZ_CURL(char*, curl_escape, (const char* string, int length), (string, length), nullptr)
HZ_CURL(char*, curl_unescape, (const char* string, int length), (string, length), nullptr)

HZ_CURL(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data),
        (list, data), nullptr)
HZ_CURL_VOID(curl_slist_free_all, (struct curl_slist * list), (list))

HZ_CURL(CURL*, curl_easy_init, (void), (), nullptr)
HZ_CURL(CURLcode, curl_easy_perform, (CURL * curl), (curl), CURLE_FAILED_INIT)
HZ_CURL_VOID(curl_easy_cleanup, (CURL * curl), (curl))
HZ_CURL(CURL*, curl_easy_duphandle, (CURL * curl), (curl), nullptr)
HZ_CURL_VOID(curl_easy_reset, (CURL * curl), (curl))
HZ_CURL(CURLcode, curl_easy_recv, (CURL * curl, void* buffer, size_t buflen, size_t* n),
        (curl, buffer, buflen, n), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_easy_send, (CURL * curl, const void* buffer, size_t buflen, size_t* n),
        (curl, buffer, buflen, n), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_easy_upkeep, (CURL * curl), (curl), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_easy_pause, (CURL * handle, int bitmask), (handle, bitmask),
        CURLE_FAILED_INIT)
HZ_CURL(const char*, curl_easy_strerror, (CURLcode code), (code), kUnavailable)
HZ_CURL(char*, curl_easy_escape, (CURL * handle, const char* string, int length),
        (handle, string, length), nullptr)
HZ_CURL(char*, curl_easy_unescape, (CURL * handle, const char* string, int length, int* outlength),
        (handle, string, length, outlength), nullptr)

HZ_CURL(curl_mime*, curl_mime_init, (CURL * easy), (easy), nullptr)
HZ_CURL_VOID(curl_mime_free, (curl_mime * mime), (mime))
HZ_CURL(curl_mimepart*, curl_mime_addpart, (curl_mime * mime), (mime), nullptr)
HZ_CURL(CURLcode, curl_mime_name, (curl_mimepart * part, const char* name), (part, name),
        CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_filename, (curl_mimepart * part, const char* filename),
        (part, filename), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_type, (curl_mimepart * part, const char* mimetype), (part, mimetype),
        CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_encoder, (curl_mimepart * part, const char* encoding), (part, encoding),
        CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_data, (curl_mimepart * part, const char* data, size_t datasize),
        (part, data, datasize), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_filedata, (curl_mimepart * part, const char* filename),
        (part, filename), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_data_cb,
        (curl_mimepart * part, curl_off_t datasize, curl_read_callback readfunc,
         curl_seek_callback seekfunc, curl_free_callback freefunc, void* arg),
        (part, datasize, readfunc, seekfunc, freefunc, arg), CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_subparts, (curl_mimepart * part, curl_mime* subparts), (part, subparts),
        CURLE_FAILED_INIT)
HZ_CURL(CURLcode, curl_mime_headers,
        (curl_mimepart * part, struct curl_slist* headers, int take_ownership),
        (part, headers, take_ownership), CURLE_FAILED_INIT)

HZ_CURL(CURLM*, curl_multi_init, (void), (), nullptr)
HZ_CURL(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy),
        CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy),
        CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_fdset,
        (CURLM * multi, fd_set* read_fd_set, fd_set* write_fd_set, fd_set* exc_fd_set, int* max_fd),
        (multi, read_fd_set, write_fd_set, exc_fd_set, max_fd), CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_wait,
        (CURLM * multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
         int* ret),
        (multi, extra_fds, extra_nfds, timeout_ms, ret), CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_poll,
        (CURLM * multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
         int* ret),
        (multi, extra_fds, extra_nfds, timeout_ms, ret), CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running),
        CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* msgs_in_queue), (multi, msgs_in_queue),
        nullptr)
HZ_CURL(const char*, curl_multi_strerror, (CURLMcode code), (code), kUnavailable)
HZ_CURL(CURLMcode, curl_multi_socket_action,
        (CURLM * multi, curl_socket_t s, int ev_bitmask, int* running),
        (multi, s, ev_bitmask, running), CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_timeout, (CURLM * multi, long* milliseconds), (multi, milliseconds),
        CURLM_INTERNAL_ERROR)
HZ_CURL(CURLMcode, curl_multi_assign, (CURLM * multi, curl_socket_t sockfd, void* sockp),
        (multi, sockfd, sockp), CURLM_INTERNAL_ERROR)

HZ_CURL(CURLU*, curl_url, (void), (), nullptr)
HZ_CURL_VOID(curl_url_cleanup, (CURLU * handle), (handle))
HZ_CURL(CURLU*, curl_url_dup, (CURLU * in), (in), nullptr)
HZ_CURL(CURLUcode, curl_url_get, (CURLU * handle, CURLUPart what, char** part, unsigned int flags),
        (handle, what, part, flags), CURLUE_OUT_OF_MEMORY)
HZ_CURL(CURLUcode, curl_url_set,
        (CURLU * handle, CURLUPart what, const char* part, unsigned int flags),
        (handle, what, part, flags), CURLUE_OUT_OF_MEMORY)
HZ_CURL(const char*, curl_url_strerror, (CURLUcode code), (code), kUnavailable)

HZ_CURL(const struct curl_easyoption*, curl_easy_option_by_name, (const char* name), (name),
        nullptr)
HZ_CURL(const struct curl_easyoption*, curl_easy_option_by_id, (CURLoption id), (id), nullptr)
HZ_CURL(const struct curl_easyoption*, curl_easy_option_next, (const struct curl_easyoption* prev),
        (prev), nullptr)
HZ_CURL(CURLHcode, curl_easy_header,
        (CURL * easy, const char* name, size_t index, unsigned int origin, int request,
         struct curl_header** hout),
        (easy, name, index, origin, request, hout), CURLHE_NOT_BUILT_IN)
HZ_CURL(struct curl_header*, curl_easy_nextheader,
        (CURL * easy, unsigned int origin, int request, struct curl_header* prev),
        (easy, origin, request, prev), nullptr)

HZ_CURL(CURLSH*, curl_share_init, (void), (), nullptr)
HZ_CURL(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share), CURLSHE_NOT_BUILT_IN)
HZ_CURL(const char*, curl_share_strerror, (CURLSHcode code), (code), kUnavailable)

// The variadic four: the one argument after the option is read with the type its option
// number announces, as libcurl reads it, and passed on as such.
namespace {

// Reads the single argument after the option and calls the real variadic function with it. The
// caller owns args and calls va_start and va_end around this.
template <typename Handle, typename Option, typename Result>
Result forwardOption(Result (*real)(Handle, Option, ...), Handle handle, Option option,
                     va_list args) {
    // libcurl numbers each option as its argument type's base plus an offset below 10000, so
    // integer division recovers the base: 10002 gives 10002 / 10000 * 10000 = 10000, the
    // object-pointer range, while an option below 10000 gives 0, the long range.
    const long kind = static_cast<long>(option) / 10000 * 10000;
    // The argument must be read with the width the caller pushed: reading a curl_off_t as a
    // pointer, or a long as either, would take the wrong bytes.
    if (kind == CURLOPTTYPE_LONG)
        return real(handle, option, va_arg(args, long));
    // curl_off_t is 64 bits even where long is 32, so this range is read on its own.
    if (kind == CURLOPTTYPE_OFF_T)
        return real(handle, option, va_arg(args, curl_off_t));
    // Object, string, slist, blob and function pointers are all passed as one pointer.
    return real(handle, option, va_arg(args, void*));
}

} // namespace

// Same entry point and signature as libcurl, so each setopt call in the program arrives here
// instead of at a linked libcurl.
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    static const auto real = resolve<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    // Checked before va_start, so a missing library leaves the arguments unread.
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    // The multi options use the same type ranges, which is why one forwardOption serves both
    // setopt functions.
    const CURLcode rc = forwardOption(real, curl, option, args);
    va_end(args);
    return rc;
}

extern "C" CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    static const auto real = resolve<CURLMcode (*)(CURLM*, CURLMoption, ...)>("curl_multi_setopt");
    // Without the library, setting a multi option reports the same code as the other multi
    // forwarders.
    if (!real)
        return CURLM_INTERNAL_ERROR;
    va_list args;
    va_start(args, option);
    const CURLMcode rc = forwardOption(real, multi, option, args);
    va_end(args);
    return rc;
}

// libcurl writes every kind of information through a pointer, so one void* argument is read
// whatever the CURLINFO is.
extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    static const auto real = resolve<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    // The pointer is read, and the list ended, before the call, so the real function receives a
    // plain argument and no va_list.
    void* out = va_arg(args, void*); // every kind of information is written through a pointer
    va_end(args);
    // The pointer goes through unchanged, and the real function writes the result into the
    // caller's variable.
    return real(curl, info, out);
}

// Unlike the other setopt functions, the argument type is chosen from the option itself and not
// from a numeric range.
extern "C" CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    static const auto real =
        resolve<CURLSHcode (*)(CURLSH*, CURLSHoption, ...)>("curl_share_setopt");
    // Without the library, a share option reports CURLSHE_NOT_BUILT_IN, the same code
    // curl_share_cleanup's forwarder gives.
    if (!real)
        return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    // Each branch below reads exactly one argument and passes it on with the type it was read as.
    CURLSHcode rc;
    // What to share or stop sharing is an int; the lock functions and user data are pointers.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        rc = real(share, option, va_arg(args, int));
    else
        rc = real(share, option, va_arg(args, void*));
    // Ends the list on both paths, since each branch read its argument before this point.
    va_end(args);
    return rc;
}
