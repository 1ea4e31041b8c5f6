/*
 * Keeps a table of socket clients and moves bytes between each socket and two strings, input and
 * output. The expected round is to poll Descriptors, pass ready sockets to Serve, take lines with
 * NextLine and queue replies with Send or Broadcast, which leave at a later Serve or WriteAll. A
 * closed client stays in the table with fd -1 until Sweep erases it, so references held by the
 * running method stay valid. Ids of closed clients and log notes pile up until TakeGone and
 * TakeNotes collect them.
 */
#include "daemon/clients.h"

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t ReadPieceBytes = 4096;

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

void ClientTable::Accept(int listeningFd) {
    for (;;) {
        int fd = accept4(listeningFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == ECONNABORTED || errno == EINTR) {
                continue;
            }
            // EAGAIN: none waits any more; EMFILE and the like: the next call tries again.
            return;
        }
        // Accepting and closing at once takes the connection off the queue; left there, it would
        // keep the listening socket readable.
        if (clients.size() >= static_cast<size_t>(MostClients)) {
            close(fd);
            notes.push_back("a client refused: " + std::to_string(MostClients) +
                            " are connected already");
            continue;
        }
        notes.push_back("client " + std::to_string(nextId) + " connected");
        clients.push_back({nextId++, fd, "", "", false});
    }
}

std::vector<pollfd> ClientTable::Descriptors() const {
    std::vector<pollfd> descriptors;
    for (const Client& client : clients) {
        // POLLHUP, that the client has gone, comes whatever is asked for.
        short events = !client.inputEnded && client.input.size() < MostInputBytes ? POLLIN : 0;
        if (!client.output.empty()) {
            events |= POLLOUT;
        }
        descriptors.push_back({client.fd, events, 0});
    }
    return descriptors;
}

void ClientTable::Serve(int fd, short readyEvents) {
    Client* client = FindFd(fd);
    if (client == nullptr) {
        return;
    }
    if ((readyEvents & POLLOUT) != 0) {
        Write(*client);
    }
    // Write may have closed the client already, hence the fd tests here.
    if (client->fd >= 0 && (readyEvents & (POLLHUP | POLLERR)) != 0) {
        Remove(*client);
    } else if (client->fd >= 0 && (readyEvents & POLLIN) != 0) {
        Read(*client);
    }
    Sweep();
}

void ClientTable::Sweep() {
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [](const Client& each) { return each.fd < 0; }),
                  clients.end());
}

void ClientTable::Read(Client& client) {
    while (client.input.size() < MostInputBytes) {
        char piece[ReadPieceBytes];
        // The loop condition leaves room for at least one byte, so a 0 from recv means the peer
        // has ended its input.
        ssize_t count =
            recv(client.fd, piece, std::min(sizeof piece, MostInputBytes - client.input.size()), 0);
        if (count < 0 && WouldBlock(errno)) {
            break;
        }
        if (count < 0) {
            Remove(client);
            return;
        }
        if (count == 0) {
            // The client stays, so that its buffered lines can still be answered; the flag stops
            // polling for input, which would otherwise report ready again at once.
            client.inputEnded = true;
            break;
        }
        client.input.append(piece, static_cast<size_t>(count));
    }
    CheckLineLength(client);
}

void ClientTable::CheckLineLength(Client& client) {
    // Measures just the first line, finished or not, so it has to run after a read and again when
    // NextLine brings another line to the front.
    size_t lineEnd = client.input.find('\n');
    if ((lineEnd == std::string::npos ? client.input.size() : lineEnd) > MostLineBytes) {
        CutOff(client, "a line longer than " + std::to_string(MostLineBytes) + " bytes");
    }
}

void ClientTable::Write(Client& client) {
    while (!client.output.empty()) {
        ssize_t count = send(client.fd, client.output.data(), client.output.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
        // What could not be sent stays in output, and Descriptors asks for POLLOUT as long as any
        // is left.
        if (count < 0 && WouldBlock(errno)) {
            return;
        }
        if (count <= 0) {
            Remove(client);
            return;
        }
        client.output.erase(0, static_cast<size_t>(count));
    }
}

bool ClientTable::NextLine(int id, std::string& line) {
    Client* client = Find(id);
    // A client that is slow to read its replies gets no more lines taken until its output shrinks
    // to the limit.
    if (client == nullptr || client->output.size() > MostHeldReplyBytes) {
        return false;
    }
    size_t lineEnd = client->input.find('\n');
    if (lineEnd == std::string::npos) {
        return false;
    }
    // One carriage return before the newline is dropped: "ab\r\ncd" gives "ab" and leaves "cd".
    size_t length = lineEnd > 0 && client->input[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    line = client->input.substr(0, length);
    client->input.erase(0, lineEnd + 1);
    // This may cut the client off, yet the line already copied out still counts; a reply sent to
    // that id is then dropped. Sweep comes last because it can invalidate the client pointer.
    CheckLineLength(*client);
    Sweep();
    return true;
}

bool ClientTable::AnyLineWaiting() const {
    for (const Client& client : clients) {
        // The same conditions as in NextLine, so a client held back for its unsent output does not
        // count as having work.
        if (client.output.size() <= MostHeldReplyBytes &&
            client.input.find('\n') != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ClientTable::Send(int id, const std::string& text) {
    Client* client = Find(id);
    if (client == nullptr) {
        return;
    }
    client->output += text;
    if (client->output.size() > MostHeldBytes) {
        CutOff(*client, "it read nothing of " + std::to_string(client->output.size()) +
                            " bytes held for it");
        Sweep();
    }
}

void ClientTable::Broadcast(const std::string& text) {
    // Goes through a copy of the ids, since Send may sweep the table and would upset a loop over
    // clients.
    for (const int id : Ids()) {
        Send(id, text);
    }
}

void ClientTable::WriteAll() {
    for (Client& client : clients) {
        if (client.fd >= 0) {
            Write(client);
        }
    }
    Sweep();
}

std::vector<int> ClientTable::TakeGone() {
    std::vector<int> taken;
    taken.swap(gone);
    return taken;
}

std::vector<std::string> ClientTable::TakeNotes() {
    std::vector<std::string> taken;
    taken.swap(notes);
    return taken;
}

std::vector<int> ClientTable::Ids() const {
    std::vector<int> ids;
    for (const Client& client : clients) {
        if (client.fd >= 0) {
            ids.push_back(client.id);
        }
    }
    return ids;
}

void ClientTable::CloseAll() {
    for (Client& client : clients) {
        if (client.fd >= 0) {
            Remove(client);
        }
    }
    clients.clear();
}

// The pointer holds until the table next changes, through Accept or Sweep.
Client* ClientTable::Find(int id) {
    for (Client& client : clients) {
        if (client.id == id && client.fd >= 0) {
            return &client;
        }
    }
    return nullptr;
}

Client* ClientTable::FindFd(int fd) {
    for (Client& client : clients) {
        if (client.fd == fd) {
            return &client;
        }
    }
    return nullptr;
}

void ClientTable::CutOff(Client& client, const std::string& why) {
    notes.push_back("client " + std::to_string(client.id) + " cut off: " + why);
    Remove(client);
}

// The connection closes at once; the record goes at the next sweep.
void ClientTable::Remove(Client& client) {
    notes.push_back("client " + std::to_string(client.id) + " gone");
    close(client.fd);
    // From here Find passes the record over, and clearing both strings leaves nothing to be read
    // or sent for it.
    client.fd = -1;
    client.input.clear();
    client.output.clear();
    gone.push_back(client.id);
}
