#include "network/networkdebuggerlink.h"

#include <memory>

#include "core/bank.h"
#include "core/numbertostring.h"
#include "core/system.h"
#include "core/time.h"
#include "network/breakpointlist.h"
#include "network/client.h"
#include "network/message.h"
#include "network/messagecodec.h"
#include "network/networkdriver.h"
#include "network/peer.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace
    {
        bool TimedOut(int start, int timeout) { return timeout > 0 && Time::Millisecs() - start > timeout; }
    }

    NetworkDebuggerLink::~NetworkDebuggerLink() { delete client; }

    void NetworkDebuggerLink::Reset()
    {
        delete client;
        client = nullptr;
        connected = false;
        NetworkDriver* driver = NetworkDriver::GetCurrent();
        if (driver != nullptr) client = driver->CreateClient();
    }

    bool NetworkDebuggerLink::Connect(const std::string& host, int port, int timeout)
    {
        if (client == nullptr) Reset();
        if (client == nullptr) return false;
        connected = false;
        address = Address(host, port);
        address.hostname = host;
        if (client->Connect(&address) == nullptr) return false;
        int start = Time::Millisecs();
        for (;;)
        {
            std::unique_ptr<Message> message(client->Update(0));
            if (message && message->id == Message::Connected)
            {
                connected = true;
                return true;
            }
            if (TimedOut(start, timeout))
            {
                // Nobody answered: the request must not connect behind the
                // caller's back later.
                client->Disconnect(true);
                return false;
            }
            Time::Delay(1);
        }
    }

    bool NetworkDebuggerLink::Disconnect(int timeout)
    {
        if (!connected || client == nullptr) return true;
        // Dropped before (a disconnection that timed out): nothing can confirm
        // the end any more, and waiting for it would only hold the caller.
        if (!HasConnection()) return false;
        client->Disconnect(false);
        int start = Time::Millisecs();
        for (;;)
        {
            std::unique_ptr<Message> message(client->Update(0));
            if (message && message->id == Message::Disconnected)
            {
                connected = false;
                return true;
            }
            if (TimedOut(start, timeout))
            {
                client->Disconnect(true);
                return false;
            }
            Time::Delay(1);
        }
    }

    bool NetworkDebuggerLink::HasConnection() const { return connected && client != nullptr && client->peer != nullptr; }

    std::string NetworkDebuggerLink::Fit(const std::string& text, const std::string& what) const
    {
        const size_t limit = client != nullptr ? client->GetPacketLimit() : 0;
        // The id and the terminating zero travel with the text.
        const size_t room = limit > MessageCodec::IdSize + 1 ? limit - MessageCodec::IdSize - 1 : 0;
        if (limit == 0 || text.size() <= room) return text;
        // Whole lines where there are any, so the debugger reads no half value.
        size_t end = room > 0 ? text.rfind('\n', room - 1) : std::string::npos;
        end = end == std::string::npos ? room : end + 1;
        System::Print("Warning: The " + what + " for the debugger (" + NumberToString(uint64_t(text.size())) +
                      " bytes) is cut to its first " + NumberToString(uint64_t(end)) + " bytes, the most one message carries.");
        return text.substr(0, end);
    }

    bool NetworkDebuggerLink::Send(int id, const std::string& text, const std::string& what)
    {
        if (client == nullptr) return false;
        if (client->Send(id, Fit(text, what), Channel, Flags)) return true;
        System::Print("Error: Failed to send the " + what + " to the debugger.");
        return false;
    }

    bool NetworkDebuggerLink::SendStackReport() { return Send(StackReport, Interpreter::GetDebugInfo(), "stack report"); }

    void NetworkDebuggerLink::ReportError(const std::string& text)
    {
        if (!HasConnection()) return;
        // A debugger that never learnt the game stopped would never answer.
        if (!SendStackReport()) return;
        Send(ErrorText, text, "error text");
        ProcessMessages(true);
    }

    void NetworkDebuggerLink::Break()
    {
        if (!HasConnection()) return;
        if (SendStackReport()) ProcessMessages(true);
    }

    NetworkDebuggerLink::Outcome NetworkDebuggerLink::Handle(Message* message)
    {
        switch (message->id)
        {
        case Request: return Outcome::Request;
        case SetBreakpoints:
        {
            Bank* data = message->data;
            std::vector<BreakpointList::Entry> entries =
                data != nullptr ? BreakpointList::Parse(data->GetBuffer(), size_t(data->GetSize())) : std::vector<BreakpointList::Entry>();
            for (const BreakpointList::Entry& entry : entries)
            {
                if (entry.set)
                    Interpreter::SetBreakpoint(entry.file, entry.line);
                else
                    Interpreter::RemoveBreakpoint(entry.file, entry.line);
            }
            return Outcome::Stay;
        }
        case Step: Interpreter::SetStepMode(Interpreter::StepLine); return Outcome::Leave;
        case StepInto: Interpreter::SetStepMode(Interpreter::StepIntoCall); return Outcome::Leave;
        case StepOut: Interpreter::SetStepMode(Interpreter::StepOutReturn); return Outcome::Leave;
        case Resume:
            if (resumehook != nullptr) resumehook();
            Interpreter::SetStepMode(Interpreter::StepNone);
            return Outcome::Leave;
        case Message::Disconnected: connected = false; return Outcome::Leave;
        default: return Outcome::Stay;
        }
    }

    void NetworkDebuggerLink::ProcessMessages(bool wait)
    {
        if (!HasConnection()) return;
        bool waspaused = Time::IsPaused();
        Time::Pause();
        // A request is answered at once with a report and opens a wait of its
        // own inside the current one; each command that ends a wait closes
        // the innermost. The waits are counted, not nested, so no number of
        // requests can exhaust the stack.
        size_t opened = 0;
        bool shortened = false;
        while (HasConnection())
        {
            std::unique_ptr<Message> message(client->Update(0));
            // While the game waits it answers the debugger at once, so a
            // silent debugger is soon known to be gone. Only from the second
            // pass: the first takes in the answers that came while the game
            // ran without reading them, which would otherwise count as lost.
            if (wait && !shortened && connected && client->peer != nullptr)
            {
                client->peer->SetTimeout(LostAfter);
                shortened = true;
            }
            if (!message)
            {
                if (!wait && opened == 0) break;
                Time::Delay(1);
                continue;
            }
            Outcome outcome = Handle(message.get());
            if (outcome == Outcome::Request)
            {
                // Only a report that went out is answered.
                if (SendStackReport()) ++opened;
                continue;
            }
            if (outcome == Outcome::Stay) continue;
            if (opened == 0) break;
            --opened;
        }
        // A game that runs reads the link only now and then (not at all
        // during a long load): the transport's own, longer rule applies.
        if (shortened && connected && client->peer != nullptr) client->peer->SetTimeout(0);
        if (!waspaused) Time::Resume();
    }
}
