#include "daemon/service.h"

#include <csignal>

#include "common/project_version.h"
#include "daemon/clients.h"
#include "daemon/lircd_commands.h"
#include "daemon/lircd_protocol.h"
#include "daemon/press_counter.h"
#include "daemon/radio.h"
#include "daemon/send_queue.h"
#include "platform/ground/wait.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "sony/sony_notation.h"

namespace {

constexpr const char* EndingReason = "rodazirod is ending";
constexpr const char* FailedReason = "transmission failed";

// The service's state: the program's own, for its one run.
struct Service {
    DaemonOptions options;
    std::vector<Remote> remotes;
    std::vector<int> widths;
    ListeningSocket listening;
    ClientTable clients;
    SendQueue queue;
    PressCounter press;
    std::vector<pollfd> watched;  // as the platform watches them
    bool endAsked = false;
    bool ending = false;
    bool reloadAsked = false;
};

Service service;

void Say(const std::string& text) {
    ReportProblem(text.c_str());
}

void Note(const std::string& text) {
    ReportActivity(text.c_str());
}

void OnDescriptor(int fd, short readyEvents);

void NoteWhatHappened() {
    for (const std::string& note : service.clients.TakeNotes()) {
        Note(note);
    }
}

// The one wait watches the listening socket and every client for what each waits for now, and
// a look for a key finds work while a client has a command to take, a signal asked for
// something, or (for a user who asked to see it) something happened to a client: the handlers run
// inside the platform's waits, where they may not wait themselves, even for standard error.
void WatchDescriptors() {
    std::vector<pollfd> wanted = service.clients.Descriptors();
    wanted.push_back({service.listening.fd, POLLIN, 0});
    for (const pollfd& old : service.watched) {
        bool kept = false;
        for (const pollfd& descriptor : wanted) {
            kept = kept || descriptor.fd == old.fd;
        }
        if (!kept) {
            RemoveWaitSource(old.fd);
        }
    }
    for (const pollfd& descriptor : wanted) {
        bool same = false;
        for (const pollfd& old : service.watched) {
            same = same || (old.fd == descriptor.fd && old.events == descriptor.events);
        }
        if (!same) {
            AddWaitSource(descriptor.fd, descriptor.events, OnDescriptor);
        }
    }
    service.watched = wanted;
    SetServiceWorkWaiting(service.clients.AnyLineWaiting() || service.endAsked ||
                          service.reloadAsked ||
                          (service.options.verbose && service.clients.AnyNotes()));
}

void OnDescriptor(int fd, short readyEvents) {
    if (fd == service.listening.fd) {
        service.clients.Accept(fd);
    } else {
        service.clients.Serve(fd, readyEvents);
    }
    WatchDescriptors();
}

void OnEndSignal(int) {
    service.endAsked = true;
    SetServiceWorkWaiting(true);
}

void OnReloadSignal(int) {
    service.reloadAsked = true;
    SetServiceWorkWaiting(true);
}

void Deliver(const std::vector<QueueReply>& replies) {
    for (const QueueReply& reply : replies) {
        service.clients.Send(reply.client, reply.packet);
    }
}

std::string TransmittersReply(const std::string& line, uint32_t mask) {
    int emitters = 0;
    switch (ChooseIrEmitters(service.options.port, mask, emitters)) {
        case EmitterChoice::Chosen:
            return LircdSuccess(line);
        case EmitterChoice::CannotSend:
            return LircdError(line, "hardware does not support sending");
        case EmitterChoice::NotChoosable:
            return LircdError(line, "hardware does not support multiple transmitters");
        case EmitterChoice::TooFew:
            return LircdError(line,
                              "error - maximum of " + std::to_string(emitters) + " transmitters");
        case EmitterChoice::Failed:
            break;
    }
    return LircdError(line, "error - could not set transmitters");
}

void TakeCommand(int client, const std::string& line) {
    Note("client " + std::to_string(client) + ": " + line);
    CommandAnswer answer = AnswerCommand(service.remotes, client, line, ProjectVersion);
    std::string reply = answer.reply;
    switch (answer.outcome) {
        case CommandOutcome::Answered:
            break;
        case CommandOutcome::Send:
            if (service.queue.Offer(answer.send, reply)) {
                return;  // answered when it has been sent
            }
            break;
        case CommandOutcome::Stop:
            reply = service.queue.Stop(line, answer.send.remote, answer.send.key);
            break;
        case CommandOutcome::SetTransmitters:
            reply = TransmittersReply(line, answer.emitterMask);
            break;
    }
    service.clients.Send(client, reply);
}

// Every client's lines, one a client in turn, as long as they come: a client waits while its
// send is queued, so that its replies come in the order of its commands.
void TakeCommands() {
    bool taken = true;
    while (taken) {
        taken = false;
        for (int client : service.clients.Ids()) {
            std::string line;
            if (!service.queue.AwaitsReply(client) && service.clients.NextLine(client, line)) {
                TakeCommand(client, line);
                taken = true;
            }
        }
    }
}

// What the sockets have ready, at once: a look of the one wait, whose handlers take new clients,
// their bytes and what they can take.
void ServeClients() {
    SleepUntil(AtOnce);
    NoteWhatHappened();
    TakeCommands();
    for (int client : service.clients.TakeGone()) {
        service.queue.DropClient(client);
    }
    NoteWhatHappened();
    service.clients.WriteAll();
    WatchDescriptors();
}

void Reload() {
    service.reloadAsked = false;
    for (const std::string& line : ReloadRemotes(service.options.files, service.remotes)) {
        Say(line);
    }
    service.widths = WidthsServed(service.remotes);
    Say("read the key-code files again: " + std::to_string(service.remotes.size()) + " remotes");
    service.clients.Broadcast(LircdSighupPacket());
}

void BeginEnd() {
    service.ending = true;
    std::vector<QueueReply> replies;
    service.queue.EndAll(EndingReason, replies);
    Deliver(replies);
}

void Broadcast(const HeardMessage& message) {
    HeardKey heard{};
    if (!FindHeardKey(service.remotes, message.bitCount, message.bits, heard)) {
        return;
    }
    uint32_t code = SonyLircCode(message.bits, message.bitCount);
    int frame = CountFrame(service.press, message.bitCount, code, message.startMicroseconds,
                           message.endMicroseconds);
    service.clients.Broadcast(LircdBroadcast(code, frame, heard.key->name, heard.remote->name));
    service.clients.WriteAll();
}

// The end, whatever brings it (the service's own, a port that failed, a signal it did not
// choose): every client still owed a reply gets an ERROR, and the socket goes.
void AtEnd(int status) {
    std::vector<QueueReply> replies;
    if (status == 0) {
        service.queue.EndAll(EndingReason, replies);
    } else {
        service.queue.FailAll(status == 1 ? FailedReason : EndingReason, replies);
    }
    Deliver(replies);
    service.clients.WriteAll();
    service.clients.CloseAll();
    CloseListeningSocket(service.listening);
}

}  // namespace

void RunService(const DaemonOptions& options, std::vector<Remote> remotes,
                ListeningSocket listening) {
    service.options = options;
    service.remotes = std::move(remotes);
    service.widths = WidthsServed(service.remotes);
    service.listening = listening;
    SetEndStep(AtEnd);
    SetSignalAction(SIGTERM, OnEndSignal);
    SetSignalAction(SIGINT, OnEndSignal);
    SetSignalAction(SIGHUP, OnReloadSignal);
    WatchDescriptors();
    for (;;) {
        ServeClients();
        if (service.endAsked && !service.ending) {
            BeginEnd();
        }
        if (service.reloadAsked) {
            Reload();
        }
        if (const RadioSend* send = service.queue.NextFrame()) {
            SendFrame(*send);
            std::vector<QueueReply> replies;
            service.queue.FrameSent(replies);
            Deliver(replies);
            // What follows the service's own light is another press.
            EndPress(service.press);
            continue;
        }
        if (service.ending) {
            service.clients.WriteAll();
            EndProgram(0);
        }
        HeardMessage message{};
        if (!service.options.receive || service.widths.empty()) {
            WaitForServiceWork();
        } else if (HearMessage(service.widths, message)) {
            Broadcast(message);
        }
    }
}
