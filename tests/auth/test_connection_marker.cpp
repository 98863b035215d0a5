/*
 * Tests ConnectionMarker, which keeps a text value per account in the platform's secure store
 * under a service name, and the UTF-8 check that a stored value must pass. Each case opens a
 * marker for a fresh account id, so runs never see each other's entries. open reports the value
 * found at that moment through valueWhenOpened, while read, set and remove act on the stored entry
 * afterwards. Two cases drive the store from other threads, first one thread after another and
 * then several at once. A data-driven case feeds raw bytes straight to storedValueText.
 */
#include <thread>

#include <QTest>

#include "AccountIds.h"
#include "TestEnvironment.h"
#include "TestResults.h"
#include "auth/oauth2/ConnectionMarker.h"
#include "base/SecureStoreTexts.h"
#include "platform/SecureStore.h"

using halvora::auth::oauth2::ConnectionMarker;
using halvora::auth::oauth2::SecureStoreSettings;
using halvora::test::failureOf;
using halvora::test::freshAccountId;

class ConnectionMarkerTest : public QObject {
    Q_OBJECT

private slots:
    void missingEntryOpensWithoutValue();
    void setReadAndRemove();
    void valueIsKeptAsText();
    void valueThatIsNotTextOpensWithout();
    void storeServesThreadsOneAfterAnother();
    void storeServesThreadsAtOnce();

    void credentialValueMustBeUtf8_data();
    void credentialValueMustBeUtf8();
};

void ConnectionMarkerTest::missingEntryOpensWithoutValue() {
    const QString account = freshAccountId("gdrive");
    const auto marker = ConnectionMarker::open(account, SecureStoreSettings());
    QVERIFY2(marker, failureOf(marker));
    // A missing entry is not an open failure: open succeeds with no value, and read and remove
    // each report the store's not-found text instead.
    QVERIFY(!marker->valueWhenOpened());
    QCOMPARE(marker->read().error(), QStringLiteral("No matching entry found in secure storage"));
    QCOMPARE(marker->remove().error(), QStringLiteral("No matching entry found in secure storage"));
}

void ConnectionMarkerTest::setReadAndRemove() {
    const QString account = freshAccountId("dropbox");
    const auto marker = ConnectionMarker::open(account, SecureStoreSettings());
    QVERIFY2(marker, failureOf(marker));
    const auto set = marker->set(QStringLiteral("connected"));
    QVERIFY2(set, failureOf(set));

    // Reopening with the same account and default settings finds the value written through the
    // first marker, so the value lives in the store and not in the marker object.
    const auto reopened = ConnectionMarker::open(account, SecureStoreSettings());
    QVERIFY2(reopened, failureOf(reopened));
    QCOMPARE(reopened->valueWhenOpened(), std::optional<QString>(QStringLiteral("connected")));
    QCOMPARE(reopened->read().value_or(QString()), QStringLiteral("connected"));

    // Another service name is another entry.
    SecureStoreSettings other;
    other.service = QStringLiteral("driftmount-other");
    const auto elsewhere = ConnectionMarker::open(account, other);
    QVERIFY2(elsewhere, failureOf(elsewhere));
    QVERIFY(!elsewhere->valueWhenOpened());

    // Removing through the reopened marker is seen by the first marker: its read now fails with
    // not-found, so read asks the store each time instead of returning what it saw at open.
    const auto removed = reopened->remove();
    QVERIFY2(removed, failureOf(removed));
    QCOMPARE(marker->read().error(), QStringLiteral("No matching entry found in secure storage"));
}

void ConnectionMarkerTest::valueIsKeptAsText() {
    const QString account = freshAccountId("yandex");
    const auto marker = ConnectionMarker::open(account, SecureStoreSettings());
    QVERIFY2(marker, failureOf(marker));
    // The value mixes non-ASCII text with double quotes and must come back unchanged from read, so
    // nothing is lost or altered between set and read.
    const QString value = QStringLiteral("verbunden ✓ \"quoted\"");
    QVERIFY(marker->set(value));
    QCOMPARE(marker->read().value_or(QString()), value);
    QVERIFY(marker->remove());
}

void ConnectionMarkerTest::valueThatIsNotTextOpensWithout() {
    const QString account = freshAccountId("gdrive");
    // Writes bytes that are not valid UTF-8 straight through the platform call, under the service
    // name that default SecureStoreSettings also reads.
    const auto written = halvora::platform::writeSecureEntry("driftmount", account.toStdString(), "\xff\xfe bytes",
                                                             std::chrono::seconds(60));
    QVERIFY(written);
    // Such an entry still opens and shows no value, just as a missing one does; only read tells
    // the two apart by reporting the encoding error, and remove still deletes it.
    const auto marker = ConnectionMarker::open(account, SecureStoreSettings());
    QVERIFY2(marker, failureOf(marker));
    QVERIFY(!marker->valueWhenOpened());
    QCOMPARE(marker->read().error(), QStringLiteral("Data is not UTF-8 encoded"));
    QVERIFY(marker->remove());
}

void ConnectionMarkerTest::storeServesThreadsOneAfterAnother() {
    // Each command runs on a thread of its own that ends with it; the store must keep answering
    // the threads that come after.
    const QString account = freshAccountId("pcloud");
    for (int round = 0; round < 3; ++round) {
        // outcome is written inside the thread and read only after join, so the join is all the
        // synchronisation it needs.
        std::expected<void, QString> outcome;
        std::thread([&] {
            const auto marker = ConnectionMarker::open(account, SecureStoreSettings());
            // A failed open becomes the same error type as a failed set, so the single check below
            // covers both steps.
            outcome = marker ? marker->set(QStringLiteral("round %1").arg(round)) : std::unexpected(marker.error());
        }).join();
        QVERIFY2(outcome, failureOf(outcome));
    }
    const auto marker = ConnectionMarker::open(account, SecureStoreSettings());
    QVERIFY2(marker, failureOf(marker));
    // Only the last round wrote "round 2", so the value shows that the store kept answering every
    // later thread and that the final set wins.
    QCOMPARE(marker->valueWhenOpened(), std::optional<QString>(QStringLiteral("round 2")));
    QVERIFY(marker->remove());
}

void ConnectionMarkerTest::storeServesThreadsAtOnce() {
    // Each thread uses its own account, so threads never share one entry and each can check that
    // it read back exactly what it wrote.
    constexpr int kThreads = 4;
    QStringList accounts;
    for (int i = 0; i < kThreads; ++i)
        accounts << freshAccountId("onedrive");
    // One result slot per thread, sized before any thread starts so that no thread resizes the
    // vector; each thread writes only its own index.
    std::vector<std::expected<QString, QString>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const auto marker = ConnectionMarker::open(accounts[i], SecureStoreSettings());
            if (!marker) {
                results[i] = std::unexpected(marker.error());
                return;
            }
            if (auto set = marker->set(accounts[i]); !set) {
                results[i] = std::unexpected(set.error());
                return;
            }
            // The main thread checks this read result; the remove that follows only cleans up, and
            // its outcome is not checked.
            results[i] = marker->read();
            marker->remove();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        QVERIFY2(results[i], failureOf(results[i]));
        QCOMPARE(*results[i], accounts[i]);
    }
}

void ConnectionMarkerTest::credentialValueMustBeUtf8_data() {
    // Each row pairs raw bytes with whether storedValueText should accept them; each rejected row
    // breaks UTF-8 in the way its row name gives.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("ascii") << QByteArray("connected") << true;
    QTest::newRow("two and four bytes") << QByteArray("verbunden \xc3\xa4 \xf0\x9f\x98\x80") << true;
    QTest::newRow("cut sequence") << QByteArray("abc\xc3") << false;
    QTest::newRow("stray continuation") << QByteArray("\x80") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond unicode") << QByteArray("\xf4\x90\x80\x80") << false;
}

void ConnectionMarkerTest::credentialValueMustBeUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    // Checks storedValueText on its own, without the store; on rejection its error carries the
    // same text that read reports for a non-UTF-8 entry.
    const auto text = halvora::base::storedValueText(bytes.toStdString());
    QCOMPARE(text.has_value(), valid);
    if (!valid)
        QCOMPARE(QString::fromStdString(text.error().text), QStringLiteral("Data is not UTF-8 encoded"));
}

HALVORA_TEST_MAIN(ConnectionMarkerTest)
#include "test_connection_marker.moc"
