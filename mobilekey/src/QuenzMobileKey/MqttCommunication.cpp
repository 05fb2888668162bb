/*
 * Connects the service to an MQTT broker and exchanges messages with paired phones through it. The
 * constructor prepares the client, its will and its options, StartUp asks for the connection, and
 * the connected callback subscribes, again after each reconnect. Arrivals come in on the library's
 * threads: the user is looked up by the id inside the message, checked against the topic it is
 * bound to, and the message is dispatched by kind. Outgoing messages are encoded with that user's
 * encoder before they are published. Send blocks its caller on the user's event until the arrival
 * side delivers the answer, so the User object is the meeting point of the two threads. A user's
 * online status follows what the broker confirms: it changes in the delivery callbacks, when a
 * phone leaves, or when the broker is lost.
 */
#include "QuenzMobileKey/MqttCommunication.h"

#include <errno.h>
#include <json/json.h>
#include <stdint.h>

#include <exception>
#include <memory>
#include <mutex>

#include "Common/CallStackTracer.h"
#include "Common/Convert.h"
#include "Common/Guid.h"
#include "Common/Raii.h"
#include "Common/RateLimit.h"
#include "Configuration/ConfigurationReader.h"
#include "LocalEnvironment/LocalEnvironment.h"
#include "Public/MobileKeyMessage.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "QuenzMobileKey/LudorNotifier.h"
#include "QuenzMobileKey/MessageCacheManager.h"
#include "QuenzMobileKey/User.h"
#include "quenz_crypto.h"
#include "qvlog.h"

namespace {

// Quality of service 2 is exactly-once delivery between a client and the broker; the subscription,
// the will and every publication here use it.
constexpr int kQoS = 2;
// The broker may take the client for gone after one and a half intervals of silence, here 45
// seconds, and then sends the will.
constexpr int kKeepAliveSeconds = 30;
constexpr int kConnectTimeoutSeconds = 5;
constexpr int kRetryIntervalSeconds = 2;
// Longest wait of a data request, in seconds: a requester blocks the whole
// pipe while it waits.
constexpr int32_t kLongestTimeOut = 3600;
// Global.SignTimeOut's default, for a setting of 0 or less.
constexpr int32_t kDefaultSignTimeOut = 60;
// Warnings about arrivals that cannot be used (not decodable, of nobody,
// from a foreign topic): anyone on the broker can send any number of them.
constexpr uint32_t kArrivalWarningsPerWindow = 10;
constexpr int64_t kArrivalWarningWindow = 60;
// The most of a protected message that its log line shows in hexadecimal.
constexpr size_t kLoggedMessageBytes = 128;

// The library's global initialisation record (TLS library included), and
// whether the initialisation ran: once, before the first client.
MQTTAsync_init_options g_initOptions = MQTTAsync_init_options_initializer;
std::atomic<bool> g_initOptionsInited{false};

// Has to run before MQTTAsync_create. With do_openssl_init set, the library initialises OpenSSL
// itself; call_once makes a second thread constructing at the same time wait until the first has
// finished.
void _global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_initOptions.do_openssl_init = 1;
        MQTTAsync_global_init(&g_initOptions);
        g_initOptionsInited.store(true);
    });
}

// The library's text of a code; it has none for some.
const char* _strerror(int code) {
    const char* text = MQTTAsync_strerror(code);
    return text != nullptr ? text : "unknown error code";
}

// The kind is a byte from the wire, so values without a name do arrive; the log lines print the
// number beside the name for that reason.
const char* _kind_name(uint8_t kind) {
    switch (kind) {
        case MobileKeyMessageType::CONNECT:
            return "CONNECT";
        case MobileKeyMessageType::DISCONNECT:
            return "DISCONNECT";
        case MobileKeyMessageType::LOST:
            return "LOST";
        case MobileKeyMessageType::REJECT:
            return "REJECT";
        case MobileKeyMessageType::DATA_REQUEST:
            return "DATA_REQUEST";
        case MobileKeyMessageType::CONNECTED:
            return "CONNECTED";
        case MobileKeyMessageType::DATA_RESPONSE:
            return "DATA_RESPONSE";
        default:
            return "UNKNOWN";
    }
}

// Completion callbacks of a user's messages get the user's id as their
// context, not a pointer to the user: they look it up when they run.
void* _id_context(int32_t userId) {
    // Widened to pointer size before the cast, so a negative id is sign-extended and _context_id
    // gets the same 32 bits back. On a 64-bit system 0x80000001 travels as 0xFFFFFFFF80000001 and
    // returns as 0x80000001. Id 0 becomes a null context, so the callbacks must not read null as
    // "no user".
    return reinterpret_cast<void*>(static_cast<intptr_t>(userId));
}

int32_t _context_id(void* context) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
}

// %08X takes an unsigned argument; an id of -1 is shown as FFFFFFFF.
unsigned _hex_id(int32_t userId) {
    return static_cast<uint32_t>(userId);
}

// A topic (or any text from the broker) as a log line shows it: cut.
std::string _shown(const std::string& topic) {
    return Convert::ToLogText(topic);
}

// Whether one more warning about an unusable arrival is written now; the
// first of a new minute first tells how many of the last were left out.
bool _admit_arrival_warning() {
    // One limit shared by all the arrival warnings, so a flood of one sort also uses up the
    // allowance of the others. It is allocated and not deleted, so a library thread that still
    // runs while the process exits can go on using it.
    static RateLimit* const limit = new RateLimit(kArrivalWarningsPerWindow, kArrivalWarningWindow);
    const RateLimit::Decision decision = limit->Admit();
    if (decision.left_out != 0)
        QVLOG_WARN("%llu more warnings about unusable messages from the broker were not logged.",
                   static_cast<unsigned long long>(decision.left_out));
    return decision.admitted;
}

// No exception may leave a callback into the client's C code (or the
// network watch): a failure there (memory) is logged, and that one event
// is lost. Called from a catch block.
void _callback_failed(const char* callback) noexcept {
    // Rethrows the exception being handled to sort it by type. Called outside a catch block there
    // would be nothing to rethrow and the process would terminate.
    try {
        throw;
    } catch (const std::exception& e) {
        QVLOG_ERROR("%s failed: %s", callback, e.what());
    } catch (...) {
        QVLOG_ERROR("%s failed.", callback);
    }
}

// A phone gone, by a DISCONNECT of its own ("actively") or by its will
// ("accidentally"): either way the user turns offline, and a QR window
// showing its code closes.
void _user_left(int32_t userId, const char* how) {
    // An unknown id shows in IsValid, not in a null pointer; every lookup in this code is followed
    // by that test before the user is used.
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) {
        QVLOG_WARN("No this user, mobileId: %08X.", _hex_id(userId));
        return;
    }
    QVLOG_INFO("User(%08X) %s disconnected from topic: %s.", _hex_id(userId), how,
               _shown(user->GetSubscribeTopic()).c_str());
    // The status changes before the notifier is called, so whoever reacts to the notification
    // already finds the user offline.
    user->ChangeStatus(false);
    LudorNotifier::Instance()->Disconnected(userId);
}

}  // namespace

// Opens no connection; StartUp does. The option structures store raw pointers to the member
// strings and to each other, and the callbacks get `this`, so those members must not be reassigned
// and the object must not move while the client lives.
MqttCommunication::MqttCommunication(const std::string& serviceAddress, const std::string& topic,
                                     const std::string& userName, const std::string& password, bool useSSL)
    : m_clientId(Guid().ToString()), m_userName(userName), m_password(password) {
    const std::string base = LocalEnvironment::GetServiceTopic(topic);
    m_willTopic = base + "/pc-will";
    // The plus sign matches exactly one topic level: a message on base/x arrives, one on
    // base/x/data does not. What is published to a phone's "/data" topic therefore does not come
    // back here.
    m_topic = base + "/+";

    MQTTAsync_setTraceCallback(OnTrace);
    MQTTAsync_setTraceLevel(MQTTASYNC_TRACE_PROTOCOL);
    _global_init_once();
    m_url = (useSSL ? "ssl://" : "tcp://") + serviceAddress;

    // The client id is a new GUID for each object, because a broker drops an existing connection
    // when another arrives with the same id. Without persistence, messages in flight are kept in
    // memory only and do not survive the process.
    const int created =
        MQTTAsync_create(&m_client, m_url.c_str(), m_clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (created != MQTTASYNC_SUCCESS) {
        QVLOG_ERROR("Fail to create mqtt handle, because: %s.", _strerror(created));
        // A null handle marks the object as unusable; StartUp, Send and Remove test for it. The
        // options below are then left unfilled, which does no harm because StartUp does not
        // connect without a handle.
        m_client = nullptr;
        return;
    }
    // Callbacks have to be set before connecting. The last argument, the library's general
    // delivery callback, stays null because deliveries are followed through the options of the
    // single sends.
    MQTTAsync_setCallbacks(m_client, this, OnLostConnect, OnMessage, nullptr);
    // This callback runs after automatic reconnects too, unlike a success callback of the connect
    // call, which is why the subscription is made there.
    MQTTAsync_setConnected(m_client, this, OnBrokerConnected);

    if (useSSL) {
        // The broker's chain is verified against the system's trusted
        // certificates (OpenSSL's default paths, which SSL_CERT_FILE and
        // SSL_CERT_DIR change), and its certificate must name the host or
        // address of the service address: a chain check alone would let
        // any certificate of a trusted CA stand in for the broker.
        m_sslOptions.enableServerCertAuth = 1;
        m_sslOptions.verify = 1;
        m_sslOptions.sslVersion = MQTT_SSL_VERSION_TLS_1_2;
        m_sslOptions.trustStore = nullptr;
        m_sslOptions.CApath = nullptr;
        m_sslOptions.disableDefaultTrustStore = 0;
        m_sslOptions.ssl_error_cb = OnTlsError;
        m_sslOptions.ssl_error_context = this;
    }

    // The broker receives the will as part of connecting and publishes it when this side no longer
    // can, so it must be encoded now, before any user exists. Hence an encoder of its own, freed
    // when the constructor ends, instead of a user's.
    MobileKeyMessageEncoder* encoder = QuenzMobileKeyPublicNewMessageEncoder(nullptr);
    common::raii::scope_stdcall_function_ex free_encoder(QuenzMobileKeyPublicFreeMessageEncoder, encoder);
    unsigned char* will = nullptr;
    uint32_t willLength = 0;
    const int encoded = QuenzMobileKeyPublicEncodeMessage(encoder, MobileKeyMessageType::LOST, nullptr, 0,
                                                          &will, &willLength);
    if (encoded != QUENZ_MOBILEKEY_PUBLIC_OK) {
        QVLOG_ERROR("Fail to encode WILL message, because: %s, errcode: %d.",
                    QuenzMobileKeyPublicGetErrorMessage(encoded), encoded);
    } else {
        // Copied into a member because the encoder's buffer is freed just below, while the will
        // options keep pointing at the bytes for later reconnects.
        m_willPayload.assign(reinterpret_cast<const char*>(will), willLength);
    }
    QuenzMobileKeyPublicFreeMemory(will);

    m_willOptions.topicName = m_willTopic.c_str();
    // With message null the library takes payload.data and payload.len. The message field would be
    // read as a C string and cut at the first zero byte, which an encoded message may contain.
    m_willOptions.message = nullptr;
    m_willOptions.payload.data = m_willPayload.data();
    m_willOptions.payload.len = static_cast<int>(m_willPayload.size());
    m_willOptions.qos = kQoS;
    // Not retained, so a phone that subscribes later is not handed an old loss.
    m_willOptions.retained = 0;

    m_connectOptions.keepAliveInterval = kKeepAliveSeconds;
    // The broker keeps neither subscriptions nor queued messages between connections: what phones
    // send while the link is down is not delivered afterwards.
    m_connectOptions.cleansession = 1;
    m_connectOptions.will = &m_willOptions;
    // Passed even when empty: the broker decides.
    m_connectOptions.username = m_userName.c_str();
    m_connectOptions.password = m_password.c_str();
    m_connectOptions.connectTimeout = kConnectTimeoutSeconds;
    m_connectOptions.retryInterval = kRetryIntervalSeconds;
    m_connectOptions.ssl = useSSL ? &m_sslOptions : nullptr;
    // Success is handled in OnBrokerConnected, which covers the first connection and the
    // reconnects alike.
    m_connectOptions.onSuccess = nullptr;
    m_connectOptions.onFailure = OnConnectFailure;
    m_connectOptions.context = this;
    // The library's bounds between attempts (1 s doubling up to 60 s) stay.
    m_connectOptions.automaticReconnect = 1;

    // The password is left out of these lines on purpose; keep it so when adding to them.
    QVLOG_INFO("========== MQTT Configurations ==========");
    QVLOG_INFO("QoS:      %d", kQoS);
    QVLOG_INFO("URL:      %s", m_url.c_str());
    QVLOG_INFO("UserName: %s", m_userName.c_str());
    QVLOG_INFO("=========================================");
}

// Returns as soon as the library has accepted the request; whether the broker answers is told
// later by OnBrokerConnected or OnConnectFailure. The started flag is set only on acceptance, so a
// call after a refused one tries again and a call after an accepted one does nothing.
void MqttCommunication::StartUp() {
    if (m_started.load()) return;
    const int rc = m_client != nullptr ? MQTTAsync_connect(m_client, &m_connectOptions) : MQTTASYNC_FAILURE;
    if (rc != MQTTASYNC_SUCCESS) {
        QVLOG_ERROR("MQTTAsync_connect fail, because: %s, errcode: %d.",
                    m_client != nullptr ? _strerror(rc) : "MQTT handle is NULL", rc);
        return;
    }
    m_started.store(true);
}

// The try block spans the whole function body, as in the other callbacks, so no exception can
// cross into the C library that calls it.
void MqttCommunication::OnConnectFailure(void* /*context*/, MQTTAsync_failureData* response) try {
    if (response == nullptr) {
        QVLOG_ERROR("Fail to connect to broker, because: %s, errcode: %d.", "unknow", -1);
        return;
    }
    QVLOG_ERROR("Fail to connect to broker, because: %s, errcode: %d.",
                response->message != nullptr ? response->message : _strerror(response->code), response->code);
} catch (...) {
    _callback_failed("OnConnectFailure");
}

int MqttCommunication::OnTlsError(const char* text, size_t length, void* /*context*/) {
    // OpenSSL's lines end in a newline; the log adds its own.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    // Printed by length because the trimmed text is not terminated at its new end: "abc" with a
    // newline comes in with length 4 and is printed with 3.
    QVLOG_ERROR("TLS to the broker failed: %.*s", static_cast<int>(length), text);
    return 0;
}

void MqttCommunication::OnBrokerConnected(void* context, char* cause) try {
    auto* self = static_cast<MqttCommunication*>(context);
    // Set before subscribing: if the connection breaks again meanwhile, OnLostConnect must find
    // the flag true, or it would take that loss for one already handled.
    self->m_connected.store(true);
    QVLOG_INFO("Connect broker successfully, because: %s.", cause != nullptr ? cause : "");

    // A clean session: the subscription is made again on every connection.
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = OnSubscribed;
    options.onFailure = OnError;
    options.context = self;
    // A success code only means the request was queued. The broker's own answer comes later, to
    // OnSubscribed or OnError.
    const int rc = MQTTAsync_subscribe(self->m_client, self->m_topic.c_str(), kQoS, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        QVLOG_ERROR("Fail to subscribe to topic: %s, because: %s, errcode: %d.", self->m_topic.c_str(),
                    _strerror(rc), rc);
    } else {
        QVLOG_INFO(
            "The WILL message is created, and the WILL message will be sent to \"%s\" when accidentally "
            "offline.",
            self->m_willTopic.c_str());
    }
} catch (...) {
    _callback_failed("OnBrokerConnected");
}

void MqttCommunication::OnSubscribed(void* context, MQTTAsync_successData* /*response*/) try {
    const auto* self = static_cast<MqttCommunication*>(context);
    QVLOG_INFO("Subscribe to news topic \"%s\" successfully.", self->m_topic.c_str());
} catch (...) {
    _callback_failed("OnSubscribed");
}

// Returning 1 tells the library that the message is dealt with and leaves both buffers to this
// function; 0 would make it deliver the same message again. So even a message that failed is
// answered with 1.
int MqttCommunication::OnMessage(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    try {
        if (topicName != nullptr && message != nullptr && message->payload != nullptr &&
            message->payloadlen > 0) {
            // The library passes length 0 for an ordinary topic and the real length only when the
            // topic contains zero bytes; both forms are needed to get the full name.
            const std::string topic =
                topicLen > 0 ? std::string(topicName, static_cast<size_t>(topicLen)) : std::string(topicName);
            const std::string payload(static_cast<const char*>(message->payload),
                                      static_cast<size_t>(message->payloadlen));
            static_cast<MqttCommunication*>(context)->HandleMessage(topic, payload);
        }
    } catch (...) {
        _callback_failed("OnMessage");
    }
    // Outside the try block, so that both buffers are freed after an exception as well.
    if (message != nullptr) MQTTAsync_freeMessage(&message);
    if (topicName != nullptr) MQTTAsync_free(topicName);
    return 1;
}

void MqttCommunication::HandleMessage(const std::string& topic, const std::string& payload) {
    // A message that arrives proves the connection: after a loss that only
    // the network watch saw (the link came back before the connection
    // broke), the next loss must be handled again.
    bool wasConnected = false;
    if (m_connected.compare_exchange_strong(wasConnected, true))
        QVLOG_INFO("Messages arrive from the broker again; the connection is up.");

    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
    const auto length = static_cast<uint32_t>(payload.size());
    int32_t id = 0;
    uint8_t kind = 0;
    // Yields the sender's id and the kind without a user's decoder. That has to come first,
    // because the decoder for the content belongs to the user this id leads to.
    const int predecoded = QuenzMobileKeyPublicPreDecodeMessage(bytes, length, &id, &kind);
    if (predecoded != QUENZ_MOBILEKEY_PUBLIC_OK) {
        if (_admit_arrival_warning())
            QVLOG_WARN("Fail to predecode message from %s, because: %s, errcode: %d.", _shown(topic).c_str(),
                       QuenzMobileKeyPublicGetErrorMessage(predecoded), predecoded);
        return;
    }

    // A message of nobody is one warning (limited), not an arrival line
    // as well.
    const std::shared_ptr<User> user = User::FindById(id);
    if (!user->IsValid()) {
        if (_admit_arrival_warning())
            QVLOG_WARN("No this user, mobileId: %08X. %s(0x%02x) message from %s dropped.", _hex_id(id),
                       _kind_name(kind), static_cast<unsigned>(kind), _shown(topic).c_str());
        return;
    }
    // Traced only from here: what anyone on the broker can send without a
    // user writes no more than its limited warning.
    __CallStackTracer__ tracer("MqttCommunication::OnMessage");
    QVLOG_INFO("%s(0x%02x) message from %s.", _kind_name(kind), static_cast<unsigned>(kind),
               _shown(topic).c_str());
    const std::string userTopic = user->GetSubscribeTopic();
    // CONNECT binds a user to the topic it came from. While that topic is empty, a message from
    // any topic passes; afterwards only the same one does. A user bound to base/a that is named in
    // a message on base/b gets that message refused, and the refusal goes to base/b/data, not to
    // the paired phone.
    if (!userTopic.empty() && userTopic != topic) {
        if (_admit_arrival_warning())
            QVLOG_WARN(
                "This QR code has been connected by another client, mobileId: %08X, connected topic: %s, "
                "trying topic: %s",
                _hex_id(id), _shown(userTopic).c_str(), _shown(topic).c_str());
        OnRejectUser(id, topic + "/data");
        return;
    }

    // Placed after the topic check, so a refused client cannot refresh the time of a user paired
    // with another phone.
    user->UpdateLastCommuniteTime();
    switch (kind) {
        case MobileKeyMessageType::CONNECT:
            QVLOG_INFO("CONNECT message from user(%08X).", _hex_id(id));
            if (user->IsConnected()) QVLOG_INFO("User(%08X) is already connected.", _hex_id(id));
            // Must come before OnConnected, which takes both the topic to answer on and the cache
            // to clear from the user. A repeated CONNECT goes the same way and is answered again.
            user->SetTopic(topic);
            OnConnected(id);
            break;
        case MobileKeyMessageType::DISCONNECT:
            OnDisconnected(id);
            break;
        case MobileKeyMessageType::LOST:
            OnUserLost(id);
            break;
        case MobileKeyMessageType::DATA_RESPONSE: {
            unsigned char* decoded = nullptr;
            uint32_t decodedLength = 0;
            const int rc = QuenzMobileKeyPublicDecodeMessage(user->GetDecoder(), bytes, length, nullptr,
                                                             &decoded, &decodedLength);
            // Created before the result is examined, so the buffer is freed on each way out of
            // this case; OnDataResponse gets a copy in a string of its own.
            common::raii::scope_stdcall_function_ex free_decoded(QuenzMobileKeyPublicFreeMemory, decoded);
            if (rc != QUENZ_MOBILEKEY_PUBLIC_OK) {
                if (_admit_arrival_warning())
                    QVLOG_ERROR("Fail to decode message, because: %s, errcode: %d.",
                                QuenzMobileKeyPublicGetErrorMessage(rc), rc);
                break;
            }
            QVLOG_INFO("Decoded data length: %d", static_cast<int>(decodedLength));
            // Success without any bytes is not passed on as an answer, so a requester does not
            // receive an empty reply as if the phone had sent it.
            if (decoded == nullptr || decodedLength == 0) {
                if (_admit_arrival_warning())
                    QVLOG_WARN("Successfully decoded the message, but decoded message is invalid.");
                break;
            }
            OnDataResponse(id, std::string(reinterpret_cast<const char*>(decoded), decodedLength));
            break;
        }
        // Takes the kinds this service sends itself, such as CONNECTED and DATA_REQUEST, and
        // unknown ones: they are logged above and cause nothing further.
        default:
            break;
    }
}

// Answers a phone's CONNECT with the names of this computer and its system. The caller must have
// set the user's topic already.
void MqttCommunication::OnConnected(int32_t userId) {
    __CallStackTracer__ tracer("MqttCommunication::OnConnected");
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) {
        QVLOG_WARN("No this user, mobileId: %08X.", _hex_id(userId));
        return;
    }
    const std::string payload =
        ConnectedPayload(LocalEnvironment::GetComputerName(), LocalEnvironment::GetSystemName());
    const std::string message = EncodeMessage(userId, MobileKeyMessageType::CONNECTED,
                                              reinterpret_cast<const unsigned char*>(payload.data()),
                                              static_cast<uint32_t>(payload.size()));
    if (message.empty()) return;

    // The user turns online only when the broker has taken the answer.
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = OnConnectedDelivered;
    options.onFailure = OnError;
    options.context = _id_context(userId);
    const std::string publishTopic = user->GetPublishTopic();
    // The library copies topic and payload, so the local strings may go when this function
    // returns. If it refuses the message, neither callback runs and the user's status stays as it
    // was.
    const int rc = MQTTAsync_send(m_client, publishTopic.c_str(), static_cast<int>(message.size()),
                                  message.data(), kQoS, 0, &options);
    QVLOG_INFO("User(%08X) connects, pushing CONNECTED message, %s.", _hex_id(userId), _strerror(rc));
    // Answers cached for an earlier pairing on this topic are not this
    // phone's.
    MessageCacheManager::Instance()->RemoveCache(user->GetSubscribeTopic());
}

// With quality of service 2, success means that the broker has taken the message, not that the
// phone has read it. The user is looked up again since it may have gone in the meantime.
void MqttCommunication::OnConnectedDelivered(void* context, MQTTAsync_successData* /*response*/) try {
    const int32_t userId = _context_id(context);
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) return;
    user->ChangeStatus(true);
    // Send waits on this same event, so a signal left from before the pairing is cleared here.
    user->GetEvent().Reset();
    LudorNotifier::Instance()->Connected(userId);
} catch (...) {
    _callback_failed("OnConnectedDelivered");
}

void MqttCommunication::OnDisconnected(int32_t userId) {
    _user_left(userId, "actively");
}

void MqttCommunication::OnUserLost(int32_t userId) {
    _user_left(userId, "accidentally");
}

// Runs on the library's thread while Send blocks on the requester's; DeliverAnswer is the handover
// between the two.
void MqttCommunication::OnDataResponse(int32_t userId, const std::string& data) {
    __CallStackTracer__ tracer("MqttCommunication::OnDataResponse");
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) {
        QVLOG_WARN("No this user, mobileId: %08X.", _hex_id(userId));
        return;
    }
    QVLOG_INFO("Response from topic: %s", _shown(user->GetSubscribeTopic()).c_str());
    QVLOG_INFO("User mobileId:       %08X", _hex_id(userId));
    QVLOG_INFO("Data length:         %d", static_cast<int>(data.size()));
    if (!user->IsConnected()) {
        QVLOG_INFO("User(%08X) is offline, its answer is dropped.", _hex_id(userId));
        return;
    }
    // Only a request that waits now takes an answer: a late, repeated or
    // replayed one must not become the answer to the next request.
    if (!user->DeliverAnswer(data))
        QVLOG_INFO("No request of user(%08X) waits for an answer, the answer is dropped.", _hex_id(userId));
}

// The topic comes from the caller because the refused client is not on the user's own topic. The
// message is still encoded with that user's encoder, and the user's status is not touched, so the
// phone already paired stays connected. No options are passed, so only an immediate refusal by the
// library is logged.
void MqttCommunication::OnRejectUser(int32_t userId, const std::string& topic) {
    const std::string message = EncodeMessage(userId, MobileKeyMessageType::REJECT, nullptr, 0);
    if (message.empty()) return;
    const int rc = MQTTAsync_send(m_client, topic.c_str(), static_cast<int>(message.size()), message.data(),
                                  kQoS, 0, nullptr);
    if (rc != MQTTASYNC_SUCCESS)
        QVLOG_ERROR("Fail to push REJECT message to \"%s\", because: %s, errcode: %d.", _shown(topic).c_str(),
                    _strerror(rc), rc);
}

// A request of 0 with a setting of 30 gives 30; with a setting of 0 it gives 60. The ceiling comes
// last and so also binds the setting: a request of 5000, or a setting of 7200 used in its place,
// gives 3600.
int32_t MqttCommunication::EffectiveTimeOut(int32_t requested, int32_t signTimeOut) {
    int32_t seconds = requested;
    if (seconds <= 0) seconds = signTimeOut > 0 ? signTimeOut : kDefaultSignTimeOut;
    return seconds > kLongestTimeOut ? kLongestTimeOut : seconds;
}

// The key is the SM3 digest of the request bytes in hexadecimal, so equal requests share a key
// whatever their length. An empty string means that no key could be made, and Send then does not
// look in the cache.
std::string MqttCommunication::CacheKey(const unsigned char* data, uint32_t length) {
    unsigned char* digest = nullptr;
    unsigned int digestLength = 0;
    const int rc = QuenzPKICryptoHash(QUENZ_PKI_HASH_SM3, data, length, &digest, &digestLength);
    common::raii::scope_stdcall_function_ex free_digest(QuenzPKICryptoFreeMemory, digest);
    if (rc != QUENZ_PKI_OK || digest == nullptr) return std::string();
    return Convert::ToHex(digest, static_cast<int>(digestLength), false);
}

std::string MqttCommunication::ConnectedPayload(const std::string& name, const std::string& type) {
    Json::Value system(Json::objectValue);
    system["name"] = name;
    system["type"] = type;
    Json::Value root(Json::objectValue);
    root["system"] = system;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, root);
}

// Blocks until the phone answers or the time is up. Returns 0 with the answer, from the phone or
// the cache; -1 without a client, for an unknown or offline user, or when encoding fails; -2 on a
// time-out; otherwise the event's own code. The reply may be null when only the status matters,
// and is left unchanged on failure.
int32_t MqttCommunication::Send(int32_t userId, const unsigned char* data, uint32_t length,
                                std::string* reply, int32_t timeoutSec, bool useCache) {
    __CallStackTracer__ tracer("MqttCommunication::Send");
    QVLOG_INFO("id:         %08X", _hex_id(userId));
    QVLOG_INFO("timeoutSec: %d", timeoutSec);
    QVLOG_INFO("useCache:   %s", useCache ? "true" : "false");

    if (m_client == nullptr) {
        QVLOG_ERROR("MQTT handle is NULL.");
        return -1;
    }
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) {
        QVLOG_ERROR("No this user, mobileId: %08X.", _hex_id(userId));
        return -1;
    }
    // From here an answer or a loss of the phone is kept for this request
    // (a loss that comes before the check below as well).
    user->BeginRequest();
    // Ends the request on every return below, the cached one included. It refers to the object
    // behind `user`, which is declared earlier and therefore released later.
    common::raii::scope_member_function<User> end_request(*user, &User::EndRequest);
    if (!user->IsConnected()) {
        QVLOG_ERROR("User %08X is offline.", _hex_id(userId));
        return -1;
    }
    const int32_t seconds =
        EffectiveTimeOut(timeoutSec, ConfigurationReader::Instance()->GetGlobalSignTimeOut());
    if (seconds != timeoutSec) QVLOG_INFO("The request waits %d seconds.", seconds);

    // Answers are cached per topic and request digest. The topic is read once, so the answer is
    // stored under the one that was searched, even if the user is paired anew during the wait.
    const std::string topic = user->GetSubscribeTopic();
    std::string key;
    MessageCacheManager* cache = MessageCacheManager::Instance();
    // Both must agree: the requester for this request and the cache's own switch.
    const bool caching = useCache && cache->IsEnabled();
    if (caching) {
        key = CacheKey(data, length);
        if (!key.empty() && !cache->IsCacheTimeOut(topic, key)) {
            const std::string cached = cache->GetCache(topic, key);
            // An empty entry counts as a miss, and the phone is asked.
            if (!cached.empty()) {
                QVLOG_INFO("Answer of user(%08X) taken from the cache, %d bytes.", _hex_id(userId),
                           static_cast<int>(cached.size()));
                if (reply != nullptr) *reply = cached;
                return 0;
            }
        }
    }

    const std::string message = EncodeMessage(userId, MobileKeyMessageType::DATA_REQUEST, data, length);
    if (message.empty()) return -1;

    const std::string publishTopic = user->GetPublishTopic();
    // The protected message: its first bytes only, however long the
    // request (the next line has its length).
    const size_t shownBytes = message.size() < kLoggedMessageBytes ? message.size() : kLoggedMessageBytes;
    QVLOG_DEBUG("Encoded message: %s%s", Convert::ToHex(message.substr(0, shownBytes), false).c_str(),
                shownBytes < message.size() ? "..." : "");
    QVLOG_INFO("Message length:  %d", static_cast<int>(message.size()));
    QVLOG_INFO("User id:         %08X", _hex_id(userId));
    QVLOG_INFO("Topic:           %s", _shown(publishTopic).c_str());
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    // These options carry no callbacks; they are passed because the library writes the message's
    // token into them, which the wait below needs.
    const int rc = MQTTAsync_send(m_client, publishTopic.c_str(), static_cast<int>(message.size()),
                                  message.data(), kQoS, 0, &options);
    QVLOG_INFO("Pushing DATE_REQUEST message to user(%08X) in topic: %s, rv: %d.", _hex_id(userId),
               _shown(publishTopic).c_str(), rc);
    // Multiplied in 64 bits, and the ceiling of 3600 seconds gives 3,600,000, which also fits an
    // unsigned long of 32 bits.
    const int64_t milliseconds = static_cast<int64_t>(seconds) * 1000;
    // Waits until the broker has taken the message. The wait for the phone that follows is counted
    // separately, with the full number of seconds again. An answer that arrives during this first
    // wait is not lost, since the request has been open since BeginRequest.
    MQTTAsync_waitForCompletion(m_client, options.token, static_cast<unsigned long>(milliseconds));
    QVLOG_INFO("Push DATE_REQUEST message successfully, waiting for response from user(%08X)...",
               _hex_id(userId));

    const int waited = user->GetEvent().Wait(static_cast<uint32_t>(seconds));
    if (waited == 0) {
        std::string answer = user->TakeLastReceived();
        // Stored before the swap, which moves the answer into the reply and leaves the reply's old
        // content in `answer`.
        if (caching) cache->SetCache(topic, key, answer);
        if (reply != nullptr) reply->swap(answer);
        return 0;
    }
    // A phone that does not answer in time is treated as gone. Remove only sends the DISCONNECT,
    // so the requester gets -2 without waiting for the user to turn offline.
    if (waited == -2) {
        QVLOG_ERROR("Wait timeout, remove user(%08X).", _hex_id(userId));
        Remove(userId);
        return -2;
    }
    QVLOG_ERROR("Fail to wait for response, wait return: %d, last error code: 0x%08X.", waited,
                static_cast<unsigned>(errno));
    return waited;
}

// Asks the phone to disconnect; it does not change the status itself. The user turns offline in
// OnDisconnectDelivered, once the broker has taken the message, and stays online if the message
// cannot be encoded or sent.
void MqttCommunication::Remove(int32_t userId) {
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) {
        QVLOG_WARN("No this user, mobileId: %08X", _hex_id(userId));
        return;
    }
    if (!user->IsConnected()) {
        QVLOG_WARN("User %08X is offline.", _hex_id(userId));
        return;
    }
    const std::string message = EncodeMessage(userId, MobileKeyMessageType::DISCONNECT, nullptr, 0);
    if (message.empty()) return;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = OnDisconnectDelivered;
    options.onFailure = OnError;
    options.context = _id_context(userId);
    const std::string publishTopic = user->GetPublishTopic();
    const int rc = m_client != nullptr
                       ? MQTTAsync_send(m_client, publishTopic.c_str(), static_cast<int>(message.size()),
                                        message.data(), kQoS, 0, &options)
                       : MQTTASYNC_FAILURE;
    QVLOG_INFO("Pushing DISCONNECT message to \"%s\", rc: %d.", _shown(publishTopic).c_str(), rc);
}

// Second half of Remove, on the library's thread. The user may have disappeared since the message
// was sent, in which case there is nothing left to change.
void MqttCommunication::OnDisconnectDelivered(void* context, MQTTAsync_successData* /*response*/) try {
    const int32_t userId = _context_id(context);
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) return;
    user->ChangeStatus(false);
    LudorNotifier::Instance()->Disconnected(userId);
} catch (...) {
    _callback_failed("OnDisconnectDelivered");
}

void MqttCommunication::OnLostConnect(void* context, char* cause) try {
    __CallStackTracer__ tracer("MqttCommunication::OnLostConnect");
    auto* self = static_cast<MqttCommunication*>(context);
    if (self == nullptr) return;
    // Whoever clears the flag handles the loss; every later report of the
    // same loss finds it clear.
    bool wasConnected = true;
    // The exchange is a test and a change in one step: of two threads reporting the same loss, one
    // turns true into false and goes on, and the other returns without notifying again.
    if (!self->m_connected.compare_exchange_strong(wasConnected, false)) return;
    QVLOG_ERROR("Disconnect with broker, because: %s.", cause != nullptr ? cause : "unknow");
    QVLOG_INFO("All users turn to offline status.");
    // No phone can be reached without the broker. Regaining the connection does not bring the
    // users back: each phone has to send CONNECT again and be answered.
    User::ChangeAllUserStatus(false);
    LudorNotifier::Instance()->Disconnected(0);
} catch (...) {
    _callback_failed("OnLostConnect");
}

// Shared by the subscription and the CONNECTED and DISCONNECT messages, whose contexts differ in
// type (the object or a user's id), so the context is not used. Since it only logs, a failed
// CONNECTED leaves the user's status unchanged, and so does a failed DISCONNECT.
void MqttCommunication::OnError(void* /*context*/, MQTTAsync_failureData* response) try {
    __CallStackTracer__ tracer("MqttCommunication::OnError");
    if (response == nullptr) {
        QVLOG_ERROR("Unknow error.");
        return;
    }
    QVLOG_ERROR("errmsg: %s, errcode: %d.",
                response->message != nullptr ? response->message : _strerror(response->code), response->code);
} catch (...) {
    _callback_failed("OnError");
}

void MqttCommunication::OnTrace(enum MQTTASYNC_TRACE_LEVELS /*level*/, char* /*message*/) {
    // The client's own trace lines are not the service's log.
}

// Every failure is logged here and comes back as an empty string, so callers need only test for
// that. Messages without content, such as REJECT, pass a null payload with length 0.
std::string MqttCommunication::EncodeMessage(int32_t userId, uint8_t kind, const unsigned char* payload,
                                             uint32_t length) {
    __CallStackTracer__ tracer("MqttCommunication::EncodeMessage");
    QVLOG_INFO("id:             %08X", _hex_id(userId));
    QVLOG_INFO("type:           %02X", static_cast<unsigned>(kind));
    QVLOG_INFO("payload length: %ld", static_cast<long>(length));
    const std::shared_ptr<User> user = User::FindById(userId);
    if (!user->IsValid()) {
        QVLOG_WARN("No this user, mobileId: %08X.", _hex_id(userId));
        return std::string();
    }
    unsigned char* out = nullptr;
    uint32_t outLength = 0;
    const int rc =
        QuenzMobileKeyPublicEncodeMessage(user->GetEncoder(), kind, payload, length, &out, &outLength);
    common::raii::scope_stdcall_function_ex free_out(QuenzMobileKeyPublicFreeMemory, out);
    if (rc != QUENZ_MOBILEKEY_PUBLIC_OK) {
        QVLOG_ERROR("Fail to encode message, because: %s, errcode: %d.",
                    QuenzMobileKeyPublicGetErrorMessage(rc), rc);
        return std::string();
    }
    // A success code with no bytes has to be treated as an error too, because callers read an
    // empty string as failure; the reason is then taken from the library's last error.
    if (out == nullptr || outLength == 0) {
        const int last = QuenzMobileKeyPublicGetLastError();
        QVLOG_ERROR("Encoded message is empty, because: %s, errcode: %d.",
                    QuenzMobileKeyPublicGetErrorMessage(last), last);
        return std::string();
    }
    // The string is built before the guard releases the buffer, so the caller gets a complete
    // copy.
    return std::string(reinterpret_cast<const char*>(out), outLength);
}
