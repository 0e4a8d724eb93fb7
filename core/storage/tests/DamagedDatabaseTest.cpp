// The global and the user database when what stands at their paths is no usable database: each
// gives a status that says what is wrong, logs SQLite's own text with the path, and leaves what
// it found as it was.
#include "DatabaseSchema.h"
#include "FileLogger.h"
#include "Logger.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

using namespace zel::manager_sc;

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text != 0; ++text)
        narrow.push_back(static_cast<char>(*text));
    return narrow;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A sound database of the one kind, at the schema version, several pages long, with the mode the
// program gives its files.
void MakeDatabaseFile(const std::string& path, bool user);
void MakeDatabase(const std::string& path, bool user)
{
    MakeDatabaseFile(path, user);
    chmod(path.c_str(), 0600);
}

void MakeDatabaseFile(const std::string& path, bool user)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SqliteFile file(path);
    ASSERT_TRUE(file.IsOpen());
    const int first = user ? DatabaseSchema::FirstUserTable : DatabaseSchema::FirstGlobalTable;
    const int last = user ? DatabaseSchema::LastUserTable : DatabaseSchema::LastGlobalTable;
    for (int table = first; table <= last; ++table)
        ASSERT_TRUE(file.Exec(Narrow(DatabaseSchema::tableQueries[table])));
    ASSERT_TRUE(file.Exec("INSERT INTO VERSION VALUES (258)"));
    ASSERT_TRUE(file.Exec("BEGIN"));
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(file.Exec("INSERT INTO Settings (key, value) VALUES ('k" + std::to_string(i) + "', '" +
                              std::string(100, 'v') + "')"));
    ASSERT_TRUE(file.Exec("COMMIT"));
}

// What stands at a path and its mode, to see that a refused one is left as it was.
struct Snapshot
{
    explicit Snapshot(const std::string& path)
    {
        struct stat info;
        if (lstat(path.c_str(), &info) == 0)
            mode = info.st_mode;
        if (S_ISREG(mode))
            bytes = FileBytes(path);
    }
    bool operator==(const Snapshot& other) const { return mode == other.mode && bytes == other.bytes; }
    mode_t mode = 0;
    std::string bytes;
};

// One start of the program (and, for the user database, a login) over the prepared path, with the
// log written to a file of the test's own.
class ProgramRun
{
public:
    ProgramRun(StorageTestEnvironment& environment, bool user) : m_environment(environment), m_user(user)
    {
        m_logPath = std::string(std::getenv("HOME")) + "/brevon-" + std::to_string(++s_runs) + ".log";
    }

    std::string Path() { return m_user ? m_environment.UserPath("dana") : m_environment.GlobalPath(); }

    CLStatusCode Go()
    {
        auto* sink = new FileLogger(CLString(m_logPath.c_str(), CLFixedString::CONVERSION_LATIN1), 1u << 20);
        Logger::Instance()->AttachLogger(sink);
        CLStatusCode status = m_environment.Initialize();
        if (m_user && status == CLStatusCode())
        {
            m_environment.SetLogin("dana");
            status = m_environment.Storage().Start();
        }
        Logger::Instance()->DetachLogger(sink);
        delete sink;
        return status;
    }

    // Whether the log holds a line with exactly this message.
    bool Logged(const std::string& message) const
    {
        return FileBytes(m_logPath).find("| " + message + "\n") != std::string::npos;
    }
    std::string Log() const { return FileBytes(m_logPath); }

private:
    static inline int s_runs = 0;
    StorageTestEnvironment& m_environment;
    bool m_user;
    std::string m_logPath;
};

std::string Replaced(std::string text, const std::string& path)
{
    const std::size_t at = text.find("@PATH@");
    return at == std::string::npos ? text : text.replace(at, 6, path);
}

TEST(DamagedDatabaseTest, EachDamageGivesItsStatusAndLogLineAndTheFileIsKept)
{
    const struct
    {
        const char* what;
        std::function<void(const std::string& path, bool user)> make;
        CLStatusCode status;
        const char* message; // @PATH@ stands for the database's path
    } cases[] = {
        {"half of a database",
         [](const std::string& path, bool user)
         {
             MakeDatabase(path, user);
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         },
         makeCLStatusCode(ERR_DATABASE_DAMAGED),
         "The database '@PATH@' is damaged: database disk image is malformed"},
        {"random bytes",
         [](const std::string& path, bool)
         {
             std::filesystem::create_directories(std::filesystem::path(path).parent_path());
             std::mt19937 random(38);
             std::string bytes(8192, '\0');
             for (char& byte : bytes)
                 byte = static_cast<char>(random());
             std::ofstream(path, std::ios::binary) << bytes;
             chmod(path.c_str(), 0600);
         },
         makeCLStatusCode(ERR_DATABASE_DAMAGED), "The database '@PATH@' is damaged: file is not a database"},
        {"a directory",
         [](const std::string& path, bool)
         {
             std::filesystem::create_directories(path);
             chmod(path.c_str(), 0755);
         },
         makeCLStatusCode(ERR_DATABASE_DAMAGED),
         "The database '@PATH@' is no file SQLite can open; it is left as it is"},
        {"a link to a directory",
         [](const std::string& path, bool)
         {
             std::filesystem::create_directories(path + ".folder");
             std::filesystem::create_directory_symlink(path + ".folder", path);
         },
         makeCLStatusCode(ERR_DATABASE_DAMAGED),
         "The database '@PATH@' is no file SQLite can open; it is left as it is"},
        {"a database made read-only",
         [](const std::string& path, bool user)
         {
             MakeDatabase(path, user);
             chmod(path.c_str(), 0400);
         },
         makeCLStatusCode(ERR_DATABASE_READ_ONLY), "The database '@PATH@' is read-only; it is left as it is"},
    };
    for (const bool user : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(user ? "user: " : "global: ") + c.what);
            StorageTestEnvironment environment;
            ProgramRun run(environment, user);
            c.make(run.Path(), user);
            const Snapshot before(run.Path());
            EXPECT_EQ(run.Go(), c.status);
            EXPECT_TRUE(run.Logged(Replaced(c.message, run.Path()))) << run.Log();
            EXPECT_TRUE(Snapshot(run.Path()) == before);
        }
    }
}

// What an interrupted first creation leaves, an empty file, is given its tables; a database
// reached through a link is used where it is, and the link is not followed to change the mode of
// what it names; another user's file keeps its mode too.
TEST(DamagedDatabaseTest, AnEmptyFileIsCompletedAndOnlyTheUsersOwnFileIsMadePrivate)
{
    for (const bool user : {false, true})
    {
        SCOPED_TRACE(user ? "user" : "global");
        StorageTestEnvironment empty;
        ProgramRun first(empty, user);
        std::filesystem::create_directories(std::filesystem::path(first.Path()).parent_path());
        std::ofstream(first.Path()).close();
        ASSERT_EQ(first.Go(), CLStatusCode()) << first.Log();
        SqliteFile completed(first.Path());
        EXPECT_EQ(completed.Texts("SELECT VERSION FROM VERSION"), std::vector<std::string>{"258"});

        StorageTestEnvironment linked;
        ProgramRun second(linked, user);
        const std::string target = linked.AppData() + "/elsewhere.db3";
        MakeDatabase(target, user);
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        std::filesystem::create_directories(std::filesystem::path(second.Path()).parent_path());
        std::filesystem::create_symlink(target, second.Path());
        ASSERT_EQ(second.Go(), CLStatusCode()) << second.Log();
        EXPECT_TRUE(std::filesystem::is_symlink(second.Path()));
        EXPECT_EQ(StorageTestEnvironment::Mode(target), 0644);

        if (geteuid() != 0)
        {
            std::fprintf(stderr, "Not root: no file of another user can be made for the test\n");
            continue;
        }
        StorageTestEnvironment foreign;
        ProgramRun third(foreign, user);
        MakeDatabase(third.Path(), user);
        ASSERT_EQ(chown(third.Path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(third.Path().c_str(), 0666), 0);
        ASSERT_EQ(third.Go(), CLStatusCode()) << third.Log();
        EXPECT_EQ(StorageTestEnvironment::Mode(third.Path()), 0666);
    }
}

// A full disk for the test's folder: a small tmpfs mounted over it in a mount namespace of the test
// process's own (as root), filled to its last block. Without the privilege for that, the process's
// file-size limit stands in while the program runs: every write past a few bytes fails with EFBIG,
// as one past the end of a full disk fails with ENOSPC.
class FullDisk
{
public:
    explicit FullDisk(const std::string& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        m_mounted = unshare(CLONE_NEWNS) == 0 &&
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
        if (!m_mounted)
            std::fprintf(stderr,
                         "No tmpfs can be mounted here: the file-size limit stands in for a full disk\n");
    }
    ~FullDisk()
    {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Mounted() const { return m_mounted; }

    // Runs `step` on the full disk.
    CLStatusCode Full(const std::function<CLStatusCode()>& step)
    {
        if (m_mounted)
        {
            Fill();
            return step();
        }
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous
        {
        };
        sigaction(SIGXFSZ, &ignore, &previous);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tiny{512, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &tiny);
        const CLStatusCode status = step();
        setrlimit(RLIMIT_FSIZE, &limit);
        sigaction(SIGXFSZ, &previous, nullptr);
        return status;
    }

private:
    void Fill()
    {
        std::FILE* filler = std::fopen((m_folder + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0)
        {
        }
        for (char byte = 'f'; std::fputc(byte, filler) != EOF && std::fflush(filler) == 0;)
        {
        }
        std::fclose(filler);
    }

    std::string m_folder;
    bool m_mounted = false;
};

// A new global database on a full disk is not left behind; an existing user database whose
// upgrade needs room is kept as it was. (With the file-size limit standing in, the log cannot be
// written either, so only a mounted full disk shows its lines.)
TEST(DamagedDatabaseTest, AFullDiskGivesItsStatusAndKeepsWhatWasThere)
{
    {
        StorageTestEnvironment environment;
        FullDisk disk(environment.AppData());
        ProgramRun run(environment, false);
        EXPECT_EQ(disk.Full([&] { return run.Go(); }), makeCLStatusCode(ERR_DISK_FULL));
        if (disk.Mounted())
        {
            EXPECT_TRUE(run.Logged("The database '" + run.Path() +
                                   "' cannot be given its tables: database or disk is full"))
                << run.Log();
        }
        EXPECT_FALSE(std::filesystem::exists(run.Path()));
    }
    {
        StorageTestEnvironment environment;
        FullDisk disk(environment.AppData());
        ProgramRun run(environment, true);
        MakeDatabase(environment.GlobalPath(), false);
        MakeDatabase(run.Path(), true);
        // At version 256 the newest table is missing: the login has to write.
        {
            SqliteFile file(run.Path());
            ASSERT_TRUE(file.Exec("DROP TABLE IntegrationPlugins"));
            ASSERT_TRUE(file.Exec("UPDATE VERSION SET VERSION = 256"));
        }
        const Snapshot before(run.Path());
        EXPECT_EQ(disk.Full([&] { return run.Go(); }), makeCLStatusCode(ERR_DISK_FULL));
        if (disk.Mounted())
        {
            EXPECT_TRUE(
                run.Logged("The database '" + run.Path() +
                           "' at version 256 cannot be brought to version 258: database or disk is full"))
                << run.Log();
        }
        EXPECT_TRUE(Snapshot(run.Path()) == before);
    }
}

} // namespace
