// The instance's channel as its peers use it: a later launch hands over, and a call of the command
// table gets the reply the page would get for the same call.

#include <future>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "TestEnvironment.h"
#include "WaitLimits.h"
#include "commands/CommandDispatcher.h"
#include "main/SingleInstance.h"

using namespace std::chrono_literals;
using namespace halvora;
using namespace halvora::commands;

namespace {

// A table of two commands: one gives back what it was sent, one always fails.
CommandTable echoTable() {
    // Each row gives a command name, its named and typed arguments, its driver use and a handler
    // that takes the context, the parsed arguments and a driver access pointer and returns a
    // result or an error.
    std::vector<CommandRow> rows;
    rows.push_back({QStringLiteral("echo"),
                    {{QStringLiteral("value"), ArgumentType::Json}},
                    DriverUse::None,
                    [](const CommandContext&, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
                        // The value argument comes back unchanged as the result. The rows "a call
                        // that answers null" and "a call without arguments" expect a null value,
                        // so a value that was never sent reaches the reply as null.
                        return arguments.json(QStringLiteral("value"));
                    }});
    rows.push_back({QStringLiteral("refuse"),
                    {},
                    DriverUse::None,
                    [](const CommandContext&, const CommandArguments&, DriverAccess*) -> CommandResult {
                        // Returning std::unexpected turns the call into a failure. The reply row
                        // then expects ok false, with this text as its value.
                        return std::unexpected(QStringLiteral("It was refused; try again."));
                    }});
    return CommandTable(std::move(rows));
}

// One request through the application's own client, on a thread of its own while this one serves.
QByteArray exchange(const QString& address, const QByteArray& message) {
    // The instance answers through this thread's event loop, so the blocking send runs on another
    // thread. Sending from here would leave no one to serve the request.
    auto reply = std::async(std::launch::async, [address, message] {
        return platform::sendOnChannel(address, message, test::kStateWaitLimit);
    });
    // qWaitFor keeps the event loop turning so the instance can accept and answer. Its result is
    // ignored, because get() below waits for the send's own limit anyway.
    [[maybe_unused]] const bool ready = QTest::qWaitFor(
        [&reply] { return reply.wait_for(0s) == std::future_status::ready; }, test::msecs(test::kThreadWaitLimit));
    const auto got = reply.get();
    // On failure, the error text is folded into the returned bytes, for example "<no reply: ...>".
    // The QCOMPARE against the expected reply then prints why no reply came.
    return got ? *got : QByteArrayLiteral("<no reply: ") + got.error().text.toUtf8() + '>';
}

} // namespace

// The fields outlive each data row: the show callback writes m_shows and m_tokens, and
// requestsAreAnswered resets both before every request.
class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<main::SingleInstance> m_instance;
    std::unique_ptr<CommandDispatcher> m_dispatcher;
    QString m_address;
    int m_shows = 0;
    main::SingleInstance::ActivationTokens m_tokens;

private slots:
    void initTestCase() {
        const QString configDir = test::testRoot() + QStringLiteral("/config");
        m_instance = std::make_unique<main::SingleInstance>(configDir);
        // The test goes on only if this process holds the instance as its first claimant; listen
        // is called on that claimed instance.
        QCOMPARE(m_instance->claim(false), main::SingleInstance::Outcome::First);
        m_dispatcher = std::make_unique<CommandDispatcher>(CommandContext{}, echoTable());
        main::SingleInstance::Requests requests;
        // A show request is counted and its activation tokens kept, so each row can check how many
        // shows happened and which tokens arrived.
        requests.show = [this](const main::SingleInstance::ActivationTokens& tokens) {
            ++m_shows;
            m_tokens = tokens;
        };
        // A call is handed to the dispatcher with the reply callback. Whatever the dispatcher
        // reports through that callback is what the client gets back.
        requests.call = [this](const QString& name, const QJsonValue& arguments,
                               std::function<void(const CommandReply&)> reply) {
            m_dispatcher->invoke(name, arguments, std::move(reply));
        };
        const auto listening = m_instance->listen(std::move(requests));
        QVERIFY2(listening, qPrintable(listening ? QString() : listening.error()));
        // The address comes from the same config directory as the instance, so the client reaches
        // this very listener.
        const auto address = platform::channelAddress(configDir);
        QVERIFY(address);
        m_address = *address;
    }

    void requestsAreAnswered_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("shows");
        QTest::addColumn<QByteArray>("startupId");

        QTest::newRow("a launch that asks for the window") << QByteArray("show") << QByteArray("ok") << 1 << QByteArray();
        // The show object carries launch environment values. Only DESKTOP_STARTUP_ID is expected
        // among the tokens, so OTHER is dropped.
        QTest::newRow("a launch with its start-up notification")
            << QByteArray(R"({"show":{"DESKTOP_STARTUP_ID":"launcher-1_TIME5","OTHER":"x"}})") << QByteArray("ok") << 1
            << QByteArray("launcher-1_TIME5");
        // A login launch is acknowledged but must not raise the window, so the show count stays 0.
        QTest::newRow("a launch at login") << QByteArray("autostart") << QByteArray("ok") << 0 << QByteArray();
        QTest::newRow("a word of no request") << QByteArray("raise") << QByteArray("unknown request") << 0 << QByteArray();

        QTest::newRow("a call and its value")
            << QByteArray(R"({"call":"echo","arguments":{"value":{"letters":["G","H"],"n":2}}})")
            << QByteArray(R"({"ok":true,"value":{"letters":["G","H"],"n":2}})") << 0 << QByteArray();
        QTest::newRow("a call that answers null")
            << QByteArray(R"({"call":"echo","arguments":{}})") << QByteArray(R"({"ok":true,"value":null})") << 0 << QByteArray();
        QTest::newRow("a call without arguments")
            << QByteArray(R"({"call":"echo"})") << QByteArray(R"({"ok":true,"value":null})") << 0 << QByteArray();
        QTest::newRow("a call that fails")
            << QByteArray(R"({"call":"refuse","arguments":{}})")
            << QByteArray(R"({"ok":false,"value":"It was refused; try again."})") << 0 << QByteArray();
        // An unknown command still counts as a call. The dispatcher's own error text comes back
        // with ok false, not "unknown request".
        QTest::newRow("a command the table does not have")
            << QByteArray(R"({"call":"nope","arguments":{}})")
            << QByteArray(R"({"ok":false,"value":"Command nope not found"})") << 0 << QByteArray();
        // Each request from here down fails to parse as a call: no call key, a non-string name,
        // cut-off JSON or a top-level array. Each one gets the plain "unknown request".
        QTest::newRow("an object without a call") << QByteArray(R"({"arguments":{}})")
                                                  << QByteArray("unknown request") << 0 << QByteArray();
        QTest::newRow("a call that is not a name") << QByteArray(R"({"call":7,"arguments":{}})")
                                                   << QByteArray("unknown request") << 0 << QByteArray();
        QTest::newRow("broken JSON") << QByteArray(R"({"call":"echo",)") << QByteArray("unknown request") << 0 << QByteArray();
        QTest::newRow("a JSON array") << QByteArray(R"(["echo"])") << QByteArray("unknown request") << 0 << QByteArray();
    }
    void requestsAreAnswered() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, shows);
        QFETCH(QByteArray, startupId);
        m_shows = 0;
        m_tokens.clear();
        QCOMPARE(exchange(m_address, request), reply);
        // QTRY_COMPARE allows for the show callback firing only after the reply has already
        // reached the client.
        QTRY_COMPARE(m_shows, shows);
        const main::SingleInstance::ActivationTokens expected =
            startupId.isEmpty() ? main::SingleInstance::ActivationTokens()
                                : main::SingleInstance::ActivationTokens{{"DESKTOP_STARTUP_ID", startupId}};
        QCOMPARE(m_tokens, expected);
    }

    // The client's side of a call: the request it sends, and the reply read back as it was sent.
    void callsRoundTrip() {
        const QJsonObject arguments{{QStringLiteral("value"), QJsonArray{1, QStringLiteral("two"), QJsonValue::Null}}};
        // callRequest builds the wire request the client sends, and parseCallReply reads the
        // instance's answer back into its ok flag and value.
        const QByteArray replyText = exchange(m_address, main::SingleInstance::callRequest("echo", arguments));
        const auto reply = main::SingleInstance::parseCallReply(replyText);
        QVERIFY2(reply, replyText.constData());
        QVERIFY(reply->ok);
        QCOMPARE(reply->value, arguments.value(QStringLiteral("value")));
        // A bare "ok", the answer to a show request, must not parse as a call reply.
        QVERIFY(!main::SingleInstance::parseCallReply("ok"));
    }
};

int main(int argc, char** argv) {
    // This is called first, before the application object or the test object exists.
    halvora::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestSingleInstance tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_single_instance.moc"
