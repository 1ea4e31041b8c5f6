// The service's clients over a real Unix socket: lines as they come, the cut-off of a client that
// sends a line longer than any command or reads nothing while broadcasts pile up, one kept
// waiting alone while its replies are unread, one that shuts its sending side and still gets its
// replies, one that goes, and the limit on clients.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/clients.h"
#include "daemon/listening_socket.h"
#include "support/sim_session.h"

namespace {

// Plays both sides in one thread: the test writes to its end of a connection, then calls ServeOnce
// or WriteAll to let the table act. Connections are named by their index in `connections`, clients
// of the table by the id Connect returns, and the two numbers need not agree.
class ClientsTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(OpenListeningSocket(dir.Path("lircd"), 0600, false, listening, error)) << error;
    }
    void TearDown() override {
        for (int fd : connections) {
            close(fd);
        }
        table.CloseAll();
        CloseListeningSocket(listening);
    }

    // A client connected and taken into the table; its id.
    int Connect() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, listening.path.c_str(), sizeof address.sun_path - 1);
        // A connect to a listening Unix socket finishes once it is queued, before anyone accepts
        // it, so one thread can do both steps.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        connections.push_back(fd);
        std::vector<int> before = table.Ids();
        table.Accept(listening.fd);
        std::vector<int> after = table.Ids();
        // The newest id is expected last in Ids(). A table that did not grow refused the client,
        // which gives -1, but its connection still has an index in `connections`.
        return after.size() > before.size() ? after.back() : -1;
    }

    // What the table's descriptors are ready for, served once.
    void ServeOnce() {
        std::vector<pollfd> descriptors = table.Descriptors();
        // Nothing ready within 100 ms ends the round, so a test may call this without knowing
        // whether anything is left to serve.
        if (poll(descriptors.data(), descriptors.size(), 100) <= 0) {
            return;
        }
        for (const pollfd& descriptor : descriptors) {
            if (descriptor.revents != 0) {
                table.Serve(descriptor.fd, descriptor.revents);
            }
        }
    }

    void Write(int connection, const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t count = write(connections[static_cast<size_t>(connection)], text.data() + done,
                                  text.size() - done);
            // A failed ASSERT leaves only this helper; the test that called it runs on.
            ASSERT_GT(count, 0);
            done += static_cast<size_t>(count);
        }
    }

    // What a connection can read now.
    std::string ReadNow(int connection) {
        std::string text;
        char piece[65536];
        for (;;) {
            // MSG_DONTWAIT makes an empty socket end the loop instead of blocking the thread that
            // also runs the service. An end or an error looks the same to the caller as no more
            // data.
            ssize_t count = recv(connections[static_cast<size_t>(connection)], piece, sizeof piece,
                                 MSG_DONTWAIT);
            if (count <= 0) {
                return text;
            }
            text.append(piece, static_cast<size_t>(count));
        }
    }

    // Whether the service closed a connection: it reads its end, or a reset when the service
    // left bytes of it unread.
    bool ClosedByService(int connection) {
        pollfd request{connections[static_cast<size_t>(connection)], POLLIN, 0};
        if (poll(&request, 1, 1000) != 1) {
            return false;
        }
        // What the service wrote before comes first.
        char piece[65536];
        ssize_t count = 0;
        while ((count = recv(request.fd, piece, sizeof piece, MSG_DONTWAIT)) > 0) {
        }
        // A count of 0 is an orderly end. Otherwise the count is negative and errno tells a reset
        // from a connection that is open but empty.
        return count == 0 || errno == ECONNRESET;
    }

    TempDir dir;
    ListeningSocket listening;
    ClientTable table;
    std::vector<int> connections;
};

// Sends two whole lines and the start of a third, whose rest comes in a later write.
TEST_F(ClientsTest, TakesLinesAsTheyComeWithLfOrCrLf) {
    int id = Connect();
    Write(0, "LIST\nVERSION\r\nSEND_ONCE tv");
    ServeOnce();
    std::string line;
    ASSERT_TRUE(table.NextLine(id, line));
    EXPECT_EQ(line, "LIST");
    ASSERT_TRUE(table.NextLine(id, line));
    EXPECT_EQ(line, "VERSION");
    // "SEND_ONCE tv" has no line end yet, so it is held back and does not count as a waiting line.
    EXPECT_FALSE(table.NextLine(id, line));
    EXPECT_FALSE(table.AnyLineWaiting());
    Write(0, " power \n\n");
    ServeOnce();
    EXPECT_TRUE(table.AnyLineWaiting());
    ASSERT_TRUE(table.NextLine(id, line));
    // The two pieces are joined and the space before the line end is kept. The bare line end
    // behind it is a line of its own, an empty one.
    EXPECT_EQ(line, "SEND_ONCE tv power ");
    ASSERT_TRUE(table.NextLine(id, line));
    EXPECT_EQ(line, "");
    table.Send(id, "BEGIN\nLIST\nSUCCESS\nEND\n");
    table.WriteAll();
    EXPECT_EQ(ReadNow(0), "BEGIN\nLIST\nSUCCESS\nEND\n");
}

// The cases sit on both sides of the limit: MostLineBytes passes, one byte more is cut off,
// whether or not its line end has come.
TEST_F(ClientsTest, CutsOffAClientWhoseLineIsLongerThanAnyCommandAndNoOther) {
    const struct {
        size_t length;
        bool lineEnd;
        bool cut;
    } cases[] = {
        {MostLineBytes, true, false},
        {MostLineBytes + 1, true, true},
        {MostLineBytes + 1, false, true},
        {1 << 20, false, true},
    };
    int bystander = Connect();
    // The bystander holds connection 0, so the cases start at 1.
    int index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Drops earlier notes, so that the three compared below belong to this case's client
        // alone.
        table.TakeNotes();
        int id = Connect();
        std::string text(c.length, 'A');
        if (c.lineEnd) {
            text += '\n';
        }
        // A megabyte is more than the socket holds: what it takes, until the service cuts it.
        int fd = connections[static_cast<size_t>(index)];
        // A blocking send on a full socket would hang, since this same thread has to empty it
        // through ServeOnce.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        size_t done = 0;
        for (int round = 0; round < 1000 && done < text.size(); ++round) {
            ssize_t count = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            done += count > 0 ? static_cast<size_t>(count) : 0;
            ServeOnce();
            // EAGAIN only means that the socket is full for now; any other error shows that the
            // service has closed its end. MSG_NOSIGNAL turns the SIGPIPE of such a send into an
            // error.
            if (count < 0 && errno != EAGAIN) {
                break;
            }
        }
        ServeOnce();
        std::vector<int> gone = table.TakeGone();
        EXPECT_EQ(!gone.empty() && gone[0] == id, c.cut);
        std::string line;
        if (!c.cut) {
            ASSERT_TRUE(table.NextLine(id, line));
            EXPECT_EQ(line.size(), c.length);
        } else {
            EXPECT_TRUE(ClosedByService(index));
            std::vector<std::string> notes = table.TakeNotes();
            ASSERT_EQ(notes.size(), 3u);
            EXPECT_EQ(notes[0], "client " + std::to_string(id) + " connected");
            EXPECT_EQ(notes[1], "client " + std::to_string(id) +
                                    " cut off: a line longer than "
                                    "1024 bytes");
            EXPECT_EQ(notes[2], "client " + std::to_string(id) + " gone");
        }
        ++index;
    }
    // The first client has been connected through all the cases and must still be served.
    Write(0, "VERSION\n");
    ServeOnce();
    std::string line;
    ASSERT_TRUE(table.NextLine(bystander, line));
    EXPECT_EQ(line, "VERSION");
}

// First a reply that is held but then written, which the client survives, then broadcasts that it
// never reads, which cost it the connection.
TEST_F(ClientsTest, KeepsAClientWaitingAloneWhileItsRepliesAreUnreadAndCutsItOffPastTheBound) {
    int reader = Connect();
    int sleeper = Connect();
    Write(1, "LIST\n");
    ServeOnce();
    table.Send(sleeper, std::string(MostHeldReplyBytes + 1, 'x'));
    std::string line;
    // The client's LIST has already been read, yet it is withheld as long as the reply is
    // unwritten.
    EXPECT_FALSE(table.NextLine(sleeper, line));
    EXPECT_FALSE(table.AnyLineWaiting());
    table.WriteAll();  // the socket takes it all, and the client may go on
    EXPECT_TRUE(table.NextLine(sleeper, line));
    // Empties the sleeper's socket, so that the broadcasts below start to fill it from nothing.
    ReadNow(1);

    // Broadcasts pile up for the client that reads nothing, none for the one that reads.
    std::string frame = "0000000000000290 00 mute tv\n";
    std::string received;
    bool cut = false;
    // The bound keeps the test finite if no cut comes: 100000 frames of 28 bytes are 2.8 MB.
    for (int round = 0; round < 100000 && !cut; ++round) {
        table.Broadcast(frame);
        table.WriteAll();
        // The reader is emptied in every round, so nothing piles up for it and it must not be
        // among the gone.
        received += ReadNow(0);
        std::vector<int> gone = table.TakeGone();
        cut = !gone.empty();
        if (cut) {
            EXPECT_EQ(gone, std::vector<int>{sleeper});
        }
    }
    ASSERT_TRUE(cut);
    EXPECT_TRUE(ClosedByService(1));
    // One more broadcast after the cut shows that the reader is still served.
    table.Broadcast(frame);
    table.WriteAll();
    received += ReadNow(0);
    // A remainder would mean that the reader got a frame in part.
    EXPECT_EQ(received.size() % frame.size(), 0u);
    EXPECT_EQ(received.substr(0, frame.size()), frame);
    EXPECT_EQ(table.Ids(), std::vector<int>{reader});
}

// Both clients end their sending, one with shutdown and one with close. Only the second may be
// reported as gone, though the first has nothing more to say either.
TEST_F(ClientsTest, AClientThatShutsItsSendingSideStillGetsItsRepliesAndOneThatClosesHasGone) {
    int halfClosed = Connect();
    int closing = Connect();
    Write(0, "LIST\n");
    shutdown(connections[0], SHUT_WR);
    Write(1, "SEND_ONCE tv power\n");
    close(connections[1]);
    // TearDown closes every entry. With -1 that call merely fails, while the old number could by
    // then belong to another descriptor.
    connections[1] = -1;
    // Several rounds, because a client's data and the end behind it may be served separately.
    for (int round = 0; round < 3; ++round) {
        ServeOnce();
    }
    EXPECT_EQ(table.TakeGone(), std::vector<int>{closing});
    std::string line;
    ASSERT_TRUE(table.NextLine(halfClosed, line));
    EXPECT_EQ(line, "LIST");
    table.Send(halfClosed, "BEGIN\nLIST\nSUCCESS\nEND\n");
    table.WriteAll();
    EXPECT_EQ(ReadNow(0), "BEGIN\nLIST\nSUCCESS\nEND\n");
    // With its receiving side closed too, the half-closed client now counts as gone.
    close(connections[0]);
    connections[0] = -1;
    ServeOnce();
    EXPECT_EQ(table.TakeGone(), std::vector<int>{halfClosed});
    EXPECT_TRUE(table.Ids().empty());
}

TEST_F(ClientsTest, TakesAsManyClientsAsLircdAndClosesTheNextAtOnce) {
    for (int client = 0; client < MostClients; ++client) {
        ASSERT_GT(Connect(), 0) << client;
    }
    // The notes of the accepted clients would otherwise stand before the refusal.
    table.TakeNotes();
    EXPECT_EQ(Connect(), -1);
    // The refused client's connection was the last one added, after indexes 0 to MostClients - 1.
    EXPECT_TRUE(ClosedByService(MostClients));
    EXPECT_EQ(table.TakeNotes(),
              std::vector<std::string>{"a client refused: 100 are connected already"});
    // The refusal must not have disturbed the clients already there: each still gets the
    // broadcast.
    table.Broadcast("0000000000000290 00 mute tv\n");
    table.WriteAll();
    for (int client = 0; client < MostClients; ++client) {
        EXPECT_EQ(ReadNow(client), "0000000000000290 00 mute tv\n") << client;
    }
}

}  // namespace
