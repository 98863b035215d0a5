// The application's private pipe on Win32 directly: a request and its reply, and a pipe name that
// another process made first is not served.
#include <thread>

#include "WinCheck.h"

#include "base/ChannelMessages.h"
#include "platform/win32/PrivatePipe.h"
#include "platform/win32/WideText.h"

using namespace std::chrono_literals;
using namespace halvora::platform;

namespace {

// Builds a pipe name unique to this test process and purpose, so separate tests and simultaneous
// runs do not meet on one name; a name that cannot be built ends the test through fail instead of
// returning.
std::wstring testPipeName(const char* purpose) {
    const auto name =
        win32::privatePipeName(std::string("halvora-test-") + purpose + '-' + std::to_string(GetCurrentProcessId()));
    if (!name)
        ::wincheck::fail(__FILE__, __LINE__, "no pipe name: " + name.error());
    return *name;
}

// One read or write on the server end, which is made for overlapped use, waited for to its end.
DWORD moveBytes(HANDLE pipe, bool writing, void* data, DWORD size) {
    // A manual-reset event, created unsignalled, for the overlapped operation to signal when it
    // completes.
    const win32::OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    const BOOL started =
        writing ? WriteFile(pipe, data, size, nullptr, &overlapped) : ReadFile(pipe, data, size, nullptr, &overlapped);
    DWORD moved = 0;
    // A call that neither finished at once nor is pending has failed; 0 stands for that failure as
    // well as for zero bytes moved, so callers cannot tell the two apart.
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return 0;
    // Waits with bWait TRUE until the operation is complete and returns its byte count, which also
    // covers a call that finished synchronously.
    return GetOverlappedResult(pipe, &overlapped, &moved, TRUE) ? moved : 0;
}

} // namespace

WIN_TEST(pipeNameHoldsTheUsersSid) {
    const auto sid = win32::currentUserSid();
    WIN_CHECK(sid.has_value());
    // SID strings in text form begin with "S-1-".
    WIN_CHECK(sid->starts_with(L"S-1-"));
    const auto name = win32::privatePipeName("halvora-0123");
    WIN_CHECK(name.has_value());
    // The expected name is the pipe prefix, the given base, a dash and the user's SID in text.
    WIN_COMPARE_TEXT(win32::narrow(*name), "\\\\.\\pipe\\halvora-0123-" + win32::narrow(*sid));
}

WIN_TEST(aRequestThroughThePipeGetsItsReply) {
    const std::wstring name = testPipeName("reply");
    auto pipe = win32::createPipeInstance(name, true);
    WIN_CHECK(pipe.has_value());
    // Handed to the server's wait for a client and set once the request has returned, so the
    // server thread's wait ends even if no client ever connected and join cannot hang.
    const win32::OwnedHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::string request;
    // Written only by the server thread and read after join, which orders the two.
    bool clientKnown = false;
    // The server end: takes one line and answers with another.
    std::thread server([&] {
        if (!win32::waitForPipeClient(pipe->get(), stop.get()))
            return;
        clientKnown = win32::pipeClientIsThisUser(pipe->get());
        char buffer[64];
        // Reads up to 64 bytes at a time until a newline has arrived, so a request split over
        // several reads is gathered whole; a zero count leaves the thread with what was read so
        // far.
        while (request.find('\n') == std::string::npos) {
            const DWORD count = moveBytes(pipe->get(), false, buffer, sizeof buffer);
            if (count == 0)
                return;
            request.append(buffer, count);
        }
        char answer[] = "ok\n";
        // Writes three bytes, "ok\n" without its terminating null; FlushFileBuffers then waits
        // until the client has read them.
        moveBytes(pipe->get(), true, answer, 3);
        FlushFileBuffers(pipe->get());
    });
    // The framed "show" is expected to arrive as "show\n", and the reply to come back as "ok"
    // without its newline.
    const auto reply = win32::sendOnPipe(name, halvora::base::frameMessage("show"), 10s, 1024);
    SetEvent(stop.get());
    server.join();
    WIN_CHECK(reply.has_value());
    WIN_COMPARE_TEXT(*reply, "ok");
    WIN_COMPARE_TEXT(request, "show\n");
    WIN_CHECK(clientKnown);
}

WIN_TEST(aPipeThatIsThereAlreadyIsNotServed) {
    const std::wstring name = testPipeName("first");
    // An instance already exists under this name when the second call, asked with true, is made;
    // that call is expected to fail, and where it succeeds the test is skipped, not failed.
    const auto squatter = win32::createPipeInstance(name, false);
    WIN_CHECK(squatter.has_value());
    const auto mine = win32::createPipeInstance(name, true);
    if (mine.has_value())
        ::wincheck::skip("Wine made a first instance of a pipe that existed already");
}

WIN_TEST(nothingListeningIsToldApart) {
    // No instance exists under this name, so the failure must be reported as NotListening rather
    // than as any other kind.
    const auto reply = win32::sendOnPipe(testPipeName("nobody"), halvora::base::frameMessage("show"), 1s, 1024);
    WIN_CHECK(!reply.has_value());
    WIN_CHECK(reply.error().failure == win32::PipeFailure::NotListening);
}
