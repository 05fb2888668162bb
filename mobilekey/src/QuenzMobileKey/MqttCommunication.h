// The service's one client of the MQTT broker through which phones are
// reached (the asynchronous client of the Paho MQTT C library).
//
// It listens on the base topic ("<topic>/<first adapter's 16 hex digits>")
// for the phones' messages on "<base>/<level of the phone's own>", answers
// a phone's CONNECT with CONNECTED (the user turns online once the broker
// has confirmed that delivery), relays data requests to a phone and waits
// for the answer, pushes DISCONNECT to remove a phone, and turns every user
// offline when the broker connection or the network link is lost. Its will
// (LOST, id 0, on "<base>/pc-will") tells the phones when the service is
// gone: the service never disconnects in order, it ends with _exit.
//
// Threads: the request thread makes it and calls StartUp, Send and Remove;
// the client's own threads call the callbacks; the network watch calls
// OnLostConnect. It takes no lock of its own (the users and the cache lock
// themselves). Made once and never destroyed: the client's threads call
// back into it until the process ends.
#ifndef MOBILEKEY_MQTT_COMMUNICATION_H
#define MOBILEKEY_MQTT_COMMUNICATION_H

#include <MQTTAsync.h>
#include <stdint.h>

#include <atomic>
#include <string>

class MqttCommunication {
public:
    // Builds the client for "tcp://" (or, with useSSL, "ssl://") +
    // serviceAddress, with a new GUID as client id; does not connect.
    MqttCommunication(const std::string& serviceAddress, const std::string& topic,
                      const std::string& userName, const std::string& password, bool useSSL);
    ~MqttCommunication() = delete;
    MqttCommunication(const MqttCommunication&) = delete;
    MqttCommunication& operator=(const MqttCommunication&) = delete;

    // Requests the connection, once: after the first accepted request the
    // client connects and reconnects by itself. A refused request is
    // logged and the next call tries again.
    void StartUp();

    // Sends `length` request bytes to the user's phone as a DATA_REQUEST and
    // waits for the answer, which goes into `reply` (may be null). With
    // `useCache` and the cache on, an identical request on the same user
    // topic is answered from the cache without any message. `timeoutSec` of
    // 0 or less means Global.SignTimeOut; more than 3600 counts as 3600.
    // 0 answered; -1 no client, no such user, the user offline, nothing
    // encoded, or the phone left (or the connection was lost) while the
    // request waited; -2 no answer in time (the user is then removed);
    // another negative value when waiting failed.
    int32_t Send(int32_t userId, const unsigned char* data, uint32_t length, std::string* reply,
                 int32_t timeoutSec, bool useCache);

    // Pushes DISCONNECT to a connected user's phone; the user turns offline
    // once the broker has confirmed the delivery.
    void Remove(int32_t userId);

    // The loss of the broker connection (the client's callback) or of the
    // network link (the network watch): every user offline, a waiting
    // request woken with -1. Handled once per loss, however many reports
    // come.
    static void OnLostConnect(void* context, char* cause);

    // The client's callbacks.
    static int OnMessage(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
    static void OnError(void* context, MQTTAsync_failureData* response);
    static void OnTrace(enum MQTTASYNC_TRACE_LEVELS level, char* message);

    // What OnMessage does with one arrival, given its topic and payload.
    void HandleMessage(const std::string& topic, const std::string& payload);

    // The effective time-out of a request, in seconds: `requested`, or
    // `signTimeOut` for 0 or less (60 when that is 0 or less as well);
    // at most 3600.
    static int32_t EffectiveTimeOut(int32_t requested, int32_t signTimeOut);
    // The response cache's key of a request: the lower-case hexadecimal SM3
    // digest of its bytes; empty when it cannot be computed.
    static std::string CacheKey(const unsigned char* data, uint32_t length);
    // The CONNECTED payload: {"system":{"name":NAME,"type":TYPE}}, compact,
    // UTF-8 kept.
    static std::string ConnectedPayload(const std::string& name, const std::string& type);

    bool HasClient() const { return m_client != nullptr; }
    bool IsStarted() const { return m_started.load(); }
    bool IsConnected() const { return m_connected.load(); }
    const std::string& GetClientId() const { return m_clientId; }
    const std::string& GetUrl() const { return m_url; }
    // The subscription filter: base topic + "/+".
    const std::string& GetTopic() const { return m_topic; }
    const std::string& GetWillTopic() const { return m_willTopic; }
    const std::string& GetWillPayload() const { return m_willPayload; }

private:
    static void OnBrokerConnected(void* context, char* cause);
    static void OnConnectFailure(void* context, MQTTAsync_failureData* response);
    static void OnSubscribed(void* context, MQTTAsync_successData* response);
    static void OnConnectedDelivered(void* context, MQTTAsync_successData* response);
    static void OnDisconnectDelivered(void* context, MQTTAsync_successData* response);
    static int OnTlsError(const char* text, size_t length, void* context);

    std::string EncodeMessage(int32_t userId, uint8_t kind, const unsigned char* payload, uint32_t length);
    void OnConnected(int32_t userId);
    void OnDisconnected(int32_t userId);
    void OnUserLost(int32_t userId);
    void OnDataResponse(int32_t userId, const std::string& data);
    void OnRejectUser(int32_t userId, const std::string& topic);

    MQTTAsync m_client = nullptr;
    MQTTAsync_SSLOptions m_sslOptions = MQTTAsync_SSLOptions_initializer;
    MQTTAsync_willOptions m_willOptions = MQTTAsync_willOptions_initializer;
    MQTTAsync_connectOptions m_connectOptions = MQTTAsync_connectOptions_initializer;
    std::string m_clientId;
    std::string m_topic;
    std::string m_willTopic;
    std::string m_userName;
    std::string m_password;
    std::string m_willPayload;
    std::string m_url;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_started{false};
};

#endif
