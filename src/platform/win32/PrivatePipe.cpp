/*
 * Sets up and uses per-user named pipes for a local channel. The server makes instances whose DACL
 * admits only this user's SID and waits for clients; a client opens the pipe, checks its server's
 * user, writes a framed message and reads the reply. Users are compared through the SID bytes of
 * each process's token. All waits are overlapped, so a stop event or a deadline can end them, and
 * an abandoned operation is cancelled and waited out before its OVERLAPPED and event go away.
 */
#include "platform/win32/PrivatePipe.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <sddl.h>

#include "base/ChannelMessages.h"
#include "platform/win32/ProcessList.h"
#include "platform/win32/WideText.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace halvora::platform::win32 {

namespace {

// Size of each instance's in and out buffers, and the largest piece sendOnPipe writes at once.
constexpr DWORD pipeBufferBytes = 64 * 1024;

// Compares the SID bytes of the peer's token with this process's. A process that cannot be opened,
// or whose user is unknown, counts as a stranger.
bool processIsThisUser(ULONG processId) {
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return false;
    const std::optional<std::string> peer = processUser(process.get());
    const std::optional<std::string> me = processUser(GetCurrentProcess());
    return peer && me && *peer == *me;
}

std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    // Clamped at zero, so a passed deadline gives a zero wait, which only polls, instead of a
    // negative count cast to DWORD.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

// One overlapped read or write, waited for until the deadline (and cancelled after it).
// @return the bytes moved, or the failure.
std::expected<DWORD, PipeFailure> transfer(HANDLE pipe, bool writing, void* data, DWORD size,
                                           std::chrono::steady_clock::time_point deadline) {
    const OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done)
        return std::unexpected(PipeFailure::Closed);
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    const BOOL started =
        writing ? WriteFile(pipe, data, size, nullptr, &overlapped) : ReadFile(pipe, data, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return std::unexpected(PipeFailure::Closed);
    DWORD moved = 0;
    // Any result other than the event firing, a timeout included, abandons the operation.
    if (WaitForSingleObject(done.get(), static_cast<DWORD>(remaining(deadline).count())) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        // Waits for the cancelled operation to finish, because the kernel may still use overlapped
        // and the event, and both are destroyed on return.
        GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
        return std::unexpected(PipeFailure::NoReply);
    }
    // The event has fired, so this does not wait; it reports the bytes moved or the failure.
    if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE))
        return std::unexpected(PipeFailure::Closed);
    return moved;
}

} // namespace

std::expected<std::wstring, std::string> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::unexpected(osErrorText(GetLastError()));
    const OwnedHandle owned(token);
    const std::optional<std::string> sid = tokenUser(token);
    if (!sid)
        return std::unexpected(osErrorText(GetLastError()));
    LPWSTR text = nullptr;
    // tokenUser returns the SID's own bytes, so the string's data is the SID itself.
    if (!ConvertSidToStringSidW(reinterpret_cast<PSID>(const_cast<char*>(sid->data())), &text))
        return std::unexpected(osErrorText(GetLastError()));
    std::wstring result(text);
    // ConvertSidToStringSidW allocates the text with LocalAlloc, so the text is copied before it
    // is freed.
    LocalFree(text);
    return result;
}

std::expected<std::wstring, std::string> privatePipeName(std::string_view channelName) {
    const auto sid = currentUserSid();
    if (!sid)
        return std::unexpected(sid.error());
    return L"\\\\.\\pipe\\" + widen(channelName) + L'-' + *sid;
}

std::expected<OwnedHandle, std::string> createPipeInstance(const std::wstring& name, bool first) {
    const auto sid = currentUserSid();
    if (!sid)
        return std::unexpected(sid.error());
    // A protected DACL that grants this user everything and nobody else anything.
    const std::wstring descriptor = L"D:P(A;;GA;;;" + *sid + L')';
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &security, nullptr))
        return std::unexpected(osErrorText(GetLastError()));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    OwnedHandle pipe(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        pipeBufferBytes, pipeBufferBytes, 0, &attributes));
    // Saved before LocalFree, which may change the thread's last error.
    const DWORD error = GetLastError();
    LocalFree(security);
    if (!pipe)
        return std::unexpected(osErrorText(error));
    return pipe;
}

bool waitForPipeClient(HANDLE pipe, HANDLE stop) {
    const OwnedHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = connected.get();
    if (ConnectNamedPipe(pipe, &overlapped))
        return true;
    switch (GetLastError()) {
    // A client opened the pipe between its creation and this call.
    case ERROR_PIPE_CONNECTED:
        return true;
    case ERROR_IO_PENDING:
        break;
    default:
        return false;
    }
    const HANDLE events[] = {connected.get(), stop};
    DWORD moved = 0;
    // The stop event (WAIT_OBJECT_0 + 1) or a failed wait cancels the pending connect. It then
    // waits until the cancellation has finished, before overlapped and the event go away.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &overlapped, &moved, FALSE) != FALSE;
}

bool pipeClientIsThisUser(HANDLE pipe) {
    ULONG processId = 0;
    return GetNamedPipeClientProcessId(pipe, &processId) && processIsThisUser(processId);
}

bool pipeServerIsThisUser(HANDLE pipe) {
    ULONG processId = 0;
    return GetNamedPipeServerProcessId(pipe, &processId) && processIsThisUser(processId);
}

std::expected<std::string, PipeError> sendOnPipe(const std::wstring& name, std::string_view framedMessage,
                                                 std::chrono::milliseconds wait, std::size_t maxReplyBytes) {
    // One deadline covers the whole exchange: every write and read gets only what is left of wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::string pipeName = narrow(name);
    // Identification only: the server may learn who the client is, never act as it.
    OwnedHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe)
        // No pipe yet, or every instance of it busy (ERROR_PIPE_BUSY): the server may answer later.
        return std::unexpected(PipeError{PipeFailure::NotListening, osErrorText(GetLastError())});
    if (!pipeServerIsThisUser(pipe.get()))
        return std::unexpected(PipeError{PipeFailure::Stranger, "The channel " + pipeName + " is another user's"});

    const auto failed = [&pipeName](PipeFailure failure) {
        return PipeError{failure, failure == PipeFailure::NoReply
                                      ? "The channel " + pipeName + " did not reply in time"
                                      : "The channel " + pipeName + " closed the connection"};
    };
    std::string outgoing(framedMessage);
    // Writes in pieces of at most pipeBufferBytes. A 150000-byte message goes as 65536, 65536 and
    // 18928 bytes when each write moves all it was given, and a short write resumes from sent.
    for (std::size_t sent = 0; sent < outgoing.size();) {
        const auto moved =
            transfer(pipe.get(), true, outgoing.data() + sent,
                     static_cast<DWORD>(std::min<std::size_t>(outgoing.size() - sent, pipeBufferBytes)), deadline);
        if (!moved)
            return std::unexpected(failed(moved.error()));
        sent += *moved;
    }
    std::string reply;
    // Reads up to 16384 bytes at a time until the message end shows up.
    char buffer[16384];
    for (;;) {
        const auto moved = transfer(pipe.get(), false, buffer, sizeof buffer, deadline);
        if (!moved)
            return std::unexpected(failed(moved.error()));
        // A successful read of zero bytes means the server ended the connection.
        if (*moved == 0)
            return std::unexpected(failed(PipeFailure::Closed));
        reply.append(buffer, *moved);
        // Anything after the first message end is dropped.
        if (const std::size_t end = reply.find(base::messageEnd); end != std::string::npos)
            return reply.substr(0, end);
        // Checked only after a read that brought no end. So with maxReplyBytes at 1000, a first
        // read of 16384 bytes without an end fails at once.
        if (reply.size() > maxReplyBytes)
            return std::unexpected(
                PipeError{PipeFailure::NoReply, "The channel " + pipeName + " sent too long a reply"});
    }
}

} // namespace halvora::platform::win32
