/*
 * Looks up, stores and removes account secrets in the desktop Secret Service through libsecret's
 * blocking calls. Each item is found by four attributes (server, port, user and kind) under one
 * fixed schema, so all three operations address the same items. runBounded moves each call onto a
 * detached thread and waits for it with the event loop running; past the time-out it cancels the
 * call and gives up. The results become user-facing errors that keep "no service answered" apart
 * from "the service failed" and, for lookup, from "nothing stored".
 */
#include "credentials/secret_service.h"

#include "platform/wait_with_events.h"

#include <QDeadlineTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// GLib's headers name struct members "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const SecretSchema* accountSchema()
{
    // Built once on first use; the entry with a null name ends the attribute list, and the
    // trailing nulls leave the remaining fields empty.
    static const SecretSchema schema = {SecretServiceStore::SchemaName,
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// What a worker found: the answer and, when it failed, why.
struct CallResult
{
    // Starts true, so a call that succeeds, or fails with a libsecret error, counts as reaching a
    // running service; only takeError and a time-out clear it.
    bool serviceRuns = true;
    bool ok = false;
    // Left empty after a successful lookup that matched nothing, which keeps that case apart from
    // a stored empty string.
    std::optional<QString> secret;
    QString error;
};

// The attributes as libsecret wants them: UTF-8 strings, the port in
// decimal. Owned by the table.
GHashTable* attributesOf(const SecretKey& key)
{
    // Keys and values are g_strdup copies freed by the table, so the caller only has to call
    // g_hash_table_unref. The port goes in as decimal text, 993 as "993", and any kind but
    // Password is stored as "oauth-tokens".
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    const auto put = [table](const char* name, const QString& value) {
        g_hash_table_insert(table, g_strdup(name), g_strdup(value.toUtf8().constData()));
    };
    put("server", key.server);
    put("port", QString::number(key.port));
    put("user", key.userName);
    put("kind", key.kind == SecretKind::Password ? QStringLiteral("password")
                                                 : QStringLiteral("oauth-tokens"));
    return table;
}

// Fills in the failure of a call. D-Bus and I/O errors mean no Secret
// Service answered; libsecret's own errors come from one that runs.
void takeError(GError* error, CallResult& result)
{
    // A null error leaves the result as the call set it. The error is freed here, so the caller
    // must not touch it afterwards. A SECRET_ERROR keeps serviceRuns true; any other domain, such
    // as a D-Bus error, clears it.
    if (!error)
        return;
    result.ok = false;
    result.serviceRuns = error->domain == SECRET_ERROR;
    result.error = QString::fromUtf8(error->message);
    g_error_free(error);
}

// Owned jointly through shared_ptr by the waiter and the worker, so a worker left behind after a
// time-out still writes into live memory, and the cancellable is released only when both are done.
struct Shared
{
    // Set by the worker only after result is written, so a waiter that reads true sees the
    // finished result.
    std::atomic<bool> done = false;
    CallResult result;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
};

// Runs the call on its own thread and waits for it with the event loop
// running, at most the time-out: then the call is canceled and left behind.
CallResult runBounded(const std::function<CallResult(GCancellable*)>& call,
                      std::chrono::milliseconds timeout)
{
    auto shared = std::make_shared<Shared>();
    // The thread copies both the call and the shared pointer, so nothing it uses lives on the
    // caller's stack.
    std::thread([shared, call] {
        shared->result = call(shared->cancellable);
        shared->done = true;
    }).detach();
    const QDeadlineTimer deadline(timeout);
    while (!shared->done && !deadline.hasExpired())
        waitWithEvents(10);
    if (shared->done)
        return shared->result;
    // Canceling asks libsecret to stop; the thread runs until the call returns, and its result is
    // dropped with the last reference to shared.
    g_cancellable_cancel(shared->cancellable);
    CallResult late;
    // A call with no answer counts as no running service; 5000 ms reads "no answer within 5 s".
    late.serviceRuns = false;
    late.error = QStringLiteral("no answer within %1 s").arg(timeout.count() / 1000.0);
    return late;
}

QString noService(const QString& why)
{
    return QStringLiteral("No Secret Service (") + why + QLatin1Char(')');
}

} // namespace

SecretLookup SecretServiceStore::lookup(const SecretKey& key)
{
    const CallResult result = runBounded(
        [key](GCancellable* cancellable) {
            CallResult out;
            GHashTable* attributes = attributesOf(key);
            GError* error = nullptr;
            gchar* secret =
                secret_password_lookupv_sync(accountSchema(), attributes, cancellable, &error);
            g_hash_table_unref(attributes);
            if (error) {
                takeError(error, out);
                return out;
            }
            out.ok = true;
            if (secret) {
                out.secret = QString::fromUtf8(secret);
                secret_password_free(secret);
            }
            return out;
        },
        m_timeout);
    SecretLookup lookup;
    lookup.serviceRuns = result.serviceRuns;
    // found needs both a successful call and a value. A successful call that matched nothing gives
    // "nothing stored in the Secret Service" while serviceRuns stays true.
    lookup.found = result.ok && result.secret.has_value();
    lookup.secret = result.secret.value_or(QString());
    // Errors are chosen in order: no service first, then the service's own failure, then the empty
    // lookup.
    if (!result.serviceRuns)
        lookup.error = noService(result.error);
    else if (!result.ok)
        lookup.error = result.error;
    else if (!lookup.found)
        lookup.error = QStringLiteral("nothing stored in the Secret Service");
    return lookup;
}

bool SecretServiceStore::store(const SecretKey& key, const QString& label, const QString& secret,
                               QString* error)
{
    const CallResult result = runBounded(
        [key, label, secret](GCancellable* cancellable) {
            CallResult out;
            GHashTable* attributes = attributesOf(key);
            GError* failure = nullptr;
            // The label names the item in keyring tools; label and secret go in as UTF-8.
            out.ok =
                secret_password_storev_sync(accountSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                            label.toUtf8().constData(), secret.toUtf8().constData(),
                                            cancellable, &failure) != FALSE;
            g_hash_table_unref(attributes);
            takeError(failure, out);
            return out;
        },
        m_timeout);
    // error may be null when the caller wants only the boolean.
    if (!result.ok && error)
        *error = result.serviceRuns ? result.error : noService(result.error);
    return result.ok;
}

bool SecretServiceStore::remove(const SecretKey& key, QString* error)
{
    const CallResult result = runBounded(
        [key](GCancellable* cancellable) {
            CallResult out;
            GHashTable* attributes = attributesOf(key);
            GError* failure = nullptr;
            // False without an error: there was nothing to remove.
            secret_password_clearv_sync(accountSchema(), attributes, cancellable, &failure);
            g_hash_table_unref(attributes);
            // Success means no error, so removing a key that was never stored also returns true.
            out.ok = failure == nullptr;
            takeError(failure, out);
            return out;
        },
        m_timeout);
    if (!result.ok && error)
        *error = result.serviceRuns ? result.error : noService(result.error);
    return result.ok;
}
