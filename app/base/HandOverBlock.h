#pragma once

#include <QByteArray>
#include <QString>

// The pieces of the single-instance guard that another local account must not reach: the user's
// private folder that holds the guard's names, the shared block through which a later start hands
// its value over, and the check of who is at the other end of the guard's local socket.

// A folder only this user can enter: $XDG_RUNTIME_DIR when it is one, else "korvane-brevon-<uid>"
// under the temporary folder, else "korvane-brevon-instance" in the user's cache folder (each
// created with mode 0700 when missing). A candidate that is no folder, is a link, belongs to
// another account or lets others in is passed over with a warning. Empty when none will do.
QString privateInstanceFolder();

// Whether the process at the other end of a connected local socket runs as this user.
bool socketPeerIsThisUser(qintptr socketDescriptor);

// A System V shared-memory segment of `size` bytes whose key comes from a key file in the private
// folder; its reads and writes hold an exclusive lock on that file. Only segments created by this
// user are used: another account's segment at the key is ignored with a warning (the key file is
// made anew, which gives a new key), and one of the user's own whose creator has ended (left by
// an instance that was killed) is removed.
class HandOverBlock
{
public:
    enum class Opened
    {
        // This process made the segment: no instance runs.
        Created,
        // Attached to the live segment of a running instance.
        Existing,
        Unavailable,
    };

    HandOverBlock(const QString& keyFile, int size);
    // Detaches; the segment and the key file stay for the others unless `remove` was called.
    ~HandOverBlock();
    HandOverBlock(const HandOverBlock&) = delete;
    HandOverBlock& operator=(const HandOverBlock&) = delete;

    Opened open();
    bool isAttached() const { return m_data != nullptr; }
    // Replaces the content by `value` (at most size - 1 bytes) and zeros; false when not attached
    // or the value does not fit.
    bool write(const QByteArray& value);
    // The text up to the first zero byte, then empties the block.
    QByteArray take();
    // The first instance at its end: the segment goes once the last process detaches, and the key
    // file goes at once.
    void remove();

private:
    enum class Found
    {
        Live,
        Stale,
        Foreign,
    };
    bool openKeyFile();
    Found inspect(int id) const;
    bool attach(int id);
    void detach();

    QString m_keyFile;
    int m_size;
    int m_keyDescriptor = -1;
    int m_id = -1;
    char* m_data = nullptr;
};
