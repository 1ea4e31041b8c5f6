#pragma once

// The service's clients on its socket: each connection's bytes taken as lines, its replies and
// the broadcasts held until it reads them. Nobody can hold up the others or the radio: a client
// that sends a line longer than any command or stops reading while broadcasts pile up is cut
// off; one that sends faster than it reads is kept waiting alone (its lines are taken once it
// has read its replies).

#include <poll.h>
#include <string>
#include <vector>

// lircd's own limit on its clients.
inline constexpr int MostClients = 100;
// The longest command line: the longest a key-code file's names make is a few hundred bytes.
inline constexpr size_t MostLineBytes = 1024;
// What a client's bytes may hold unread by the service: its next lines wait in its socket.
inline constexpr size_t MostInputBytes = 4 * MostLineBytes;
// Replies held for a client: beyond this its next lines wait until it has read them.
inline constexpr size_t MostHeldReplyBytes = 16 * 1024;
// Everything held for a client: beyond this it reads nothing and is cut off.
inline constexpr size_t MostHeldBytes = 64 * 1024;

struct Client {
    int id;
    int fd;
    std::string input;   // bytes read and not yet taken as lines
    std::string output;  // bytes not yet written
    // It has shut down its sending side (as `socat` does at the end of its input) and waits for
    // its replies; a client that has closed its connection has gone.
    bool inputEnded;
};

class ClientTable {
  public:
    // Takes every connection waiting on the listening socket; past MostClients one is closed at
    // once.
    void Accept(int listeningFd);

    // The events each client's descriptor is to be watched for.
    std::vector<pollfd> Descriptors() const;
    // Acts on what its descriptor is ready for: reads what came, writes what is held.
    void Serve(int fd, short readyEvents);

    // The next line a client sent, without its line end (LF, or CR LF): false when it has no
    // whole line, or holds too many replies still unread.
    bool NextLine(int id, std::string& line);
    // Whether some client has a line that NextLine would give.
    bool AnyLineWaiting() const;

    void Send(int id, const std::string& text);
    void Broadcast(const std::string& text);
    // Writes what every client's socket takes at once.
    void WriteAll();

    // The clients that have gone since the last call (their connection closed, or cut off).
    std::vector<int> TakeGone();
    // What happened that a user who asked to see it may read: a client come, gone, refused or
    // cut off and why.
    std::vector<std::string> TakeNotes();
    bool AnyNotes() const { return !notes.empty(); }

    std::vector<int> Ids() const;
    // Closes every connection.
    void CloseAll();

  private:
    Client* Find(int id);
    Client* FindFd(int fd);
    void Read(Client& client);
    void Write(Client& client);
    // A client whose next line is longer than any command is cut off.
    void CheckLineLength(Client& client);
    void CutOff(Client& client, const std::string& why);
    void Remove(Client& client);
    // Forgets the clients that went.
    void Sweep();

    std::vector<Client> clients;
    std::vector<int> gone;
    std::vector<std::string> notes;
    int nextId = 1;
};
