#include "board/statefile.h"

#include "zaqoem/driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace kx::board {

namespace {

// Card locks sit far beyond the state itself, one byte per card.
constexpr off_t kCardLockOffset = off_t{1} << 30;
constexpr size_t kBoardMemoryBytes = size_t{kMaxCards} * kCardMemoryBytes;
// The room a file system must have left to hold the board memory file.
constexpr uint64_t kMinimumMemoryRoom = uint64_t{4} << 30;

void init_card_lock(pthread_mutex_t &lock)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void reset(BoardState &state)
{
    new (&state) BoardState{};
    state.header = {kStateMagic, kStateVersion, sizeof(BoardState), kMaxCards};
    for (unsigned index = 0; index < kMaxCards; ++index) {
        init_card_lock(state.shared.card_locks[index]);
        state.shared.card_seals[index] = card_seal(state.cards[index]);
    }
}

bool valid_header(const BoardState &state)
{
    return state.header.magic == kStateMagic && state.header.version == kStateVersion &&
           state.header.size == sizeof(BoardState) && state.header.cards == kMaxCards;
}

// Opens (creating it) a file of the board that must be this user's own
// regular file, never reached through a link.
int open_own_file(const std::string &path, const char *what, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno == ELOOP ? std::string("the ") + what + " " + path + " is a symbolic link"
                               : std::string("cannot open the ") + what + " " + path + ": " +
                                     std::strerror(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        error = std::string("the ") + what + " " + path + " is not a regular file";
    else if (info.st_uid != geteuid())
        error = std::string("the ") + what + " " + path + " belongs to another user (uid " +
                std::to_string(info.st_uid) + ")";
    else
        return fd;
    ::close(fd);
    return -1;
}

off_t file_size(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_size : 0;
}

bool card_held_by_any_process(int fd)
{
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = kCardLockOffset;
    region.l_len = kMaxCards;
    return fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK;
}

void *map_shared(size_t size, int fd, int flags = 0)
{
    void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_SHARED | flags | (fd < 0 ? MAP_ANONYMOUS : 0), fd, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

} // namespace

// FNV-1a over the state's words: cheap enough to run at every take and
// release, and any stray write changes it.
uint64_t card_seal(const CardState &card)
{
    static_assert(sizeof(CardState) % sizeof(uint64_t) == 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&card);
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t at = 0; at < sizeof(CardState); at += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        hash = (hash ^ word) * 0x100000001b3u;
    }
    return hash == kUnsealed ? 1 : hash;
}

StateFile::~StateFile()
{
    if (state_)
        munmap(state_, sizeof(BoardState));
    if (memory_)
        munmap(memory_, kBoardMemoryBytes);
    if (state_fd_ >= 0)
        ::close(state_fd_);
    if (memory_fd_ >= 0)
        ::close(memory_fd_);
}

bool StateFile::open_private(std::string &error)
{
    state_ = static_cast<BoardState *>(map_shared(sizeof(BoardState), -1));
    memory_ = static_cast<uint8_t *>(map_shared(kBoardMemoryBytes, -1, MAP_NORESERVE));
    if (!state_ || !memory_) {
        error = std::string("cannot map a private board: ") + std::strerror(errno);
        return false;
    }
    reset(*state_);
    return true;
}

// Everything is decided from what the file holds once its lock is held: two
// processes opening a new file at once see it created, sized and reset once.
bool StateFile::open(const std::string &path, std::string &error)
{
    path_ = path;
    state_fd_ = open_own_file(path, "state file", error);
    if (state_fd_ < 0)
        return false;
    flock(state_fd_, LOCK_EX);
    bool ok = map_state(error) && map_memory(error);
    flock(state_fd_, LOCK_UN);
    return ok;
}

// Maps the state; a file of another build (or a new one) is reset, unless a
// process still holds a card in it: resetting would pull the state from
// under that process.
bool StateFile::map_state(std::string &error)
{
    bool fits = file_size(state_fd_) == static_cast<off_t>(sizeof(BoardState));
    if (fits && (state_ = static_cast<BoardState *>(map_shared(sizeof(BoardState), state_fd_)))) {
        if (valid_header(*state_))
            return true;
        munmap(state_, sizeof(BoardState));
        state_ = nullptr;
    }
    if (card_held_by_any_process(state_fd_)) {
        error = "the state file " + path_ + " belongs to another build that has a card open";
        return false;
    }
    if (!fits && ftruncate(state_fd_, sizeof(BoardState)) != 0) {
        error = "cannot size the state file " + path_ + ": " + std::strerror(errno);
        return false;
    }
    state_ = static_cast<BoardState *>(map_shared(sizeof(BoardState), state_fd_));
    if (!state_) {
        error = "cannot map the state file " + path_ + ": " + std::strerror(errno);
        return false;
    }
    reset(*state_);
    return true;
}

// Board memory of a file-backed board: a sparse companion file, so that
// another process (a capture on another card) sees the same bytes. Pages of
// a file that its file system cannot hold would fault when touched, so on a
// small file system (a container's /dev/shm) the memory stays in this
// process instead.
bool StateFile::map_memory(std::string &error)
{
    std::string folder = path_.substr(0, path_.find_last_of('/') + 1);
    struct statvfs space;
    if (statvfs(folder.empty() ? "." : folder.c_str(), &space) != 0 ||
        uint64_t{space.f_bavail} * space.f_frsize < kMinimumMemoryRoom) {
        memory_ = static_cast<uint8_t *>(map_shared(kBoardMemoryBytes, -1, MAP_NORESERVE));
        if (!memory_)
            error = std::string("cannot map the board memory: ") + std::strerror(errno);
        return memory_ != nullptr;
    }
    std::string name = path_ + ".memory";
    memory_fd_ = open_own_file(name, "board memory file", error);
    if (memory_fd_ < 0)
        return false;
    if (file_size(memory_fd_) != static_cast<off_t>(kBoardMemoryBytes) &&
        ftruncate(memory_fd_, kBoardMemoryBytes) != 0) {
        error = "cannot size the board memory file " + name + ": " + std::strerror(errno);
        return false;
    }
    memory_ = static_cast<uint8_t *>(map_shared(kBoardMemoryBytes, memory_fd_, MAP_NORESERVE));
    if (!memory_)
        error = "cannot map the board memory file " + name + ": " + std::strerror(errno);
    return memory_ != nullptr;
}

unsigned StateFile::take_card(unsigned index, int &lock_fd, std::string &error)
{
    lock_fd = -1;
    if (!path_.empty()) {
        lock_fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (lock_fd < 0) {
            error = "cannot open the state file " + path_ + ": " + std::strerror(errno);
            return kStateErrorGeneric;
        }
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        region.l_start = kCardLockOffset + index;
        region.l_len = 1;
        if (fcntl(lock_fd, F_OFD_SETLK, &region) != 0) {
            bool held = errno == EAGAIN || errno == EACCES;
            if (!held)
                error = "cannot lock card " + std::to_string(index) + " in the state file " +
                        path_ + ": " + std::strerror(errno);
            ::close(lock_fd);
            lock_fd = -1;
            return held ? KX_DRIVER_ERROR_ACCESS_DENIED : kStateErrorGeneric;
        }
    }
    admit_card(index);
    return 0;
}

// No other process holds the card now, so whatever its lock holds is left
// by a process gone; the state is kept only when its seal shows it whole.
void StateFile::admit_card(unsigned index)
{
    uint64_t &seal = state_->shared.card_seals[index];
    if (seal != card_seal(state_->cards[index]))
        new (&state_->cards[index]) CardState{};
    seal = kUnsealed;
    init_card_lock(state_->shared.card_locks[index]);
}

void StateFile::release_card(unsigned index, int lock_fd)
{
    std::string error;
    if (intact(error))
        state_->shared.card_seals[index] = card_seal(state_->cards[index]);
    if (lock_fd >= 0)
        ::close(lock_fd); // drops the card's lock
}

bool StateFile::intact(std::string &error)
{
    if (path_.empty())
        return true;
    off_t size = file_size(state_fd_);
    if (size < static_cast<off_t>(sizeof(BoardState))) {
        error = "the state file " + path_ + " was truncated to " + std::to_string(size) +
                " bytes while in use: the board's state is lost until the board is opened again";
        return false;
    }
    if (memory_fd_ < 0)
        return true;
    size = file_size(memory_fd_);
    if (size < static_cast<off_t>(kBoardMemoryBytes)) {
        bool restored = ftruncate(memory_fd_, kBoardMemoryBytes) == 0;
        error = "the board memory file " + path_ + ".memory was truncated to " +
                std::to_string(size) + " bytes while in use: " +
                (restored ? "its size is restored, its content is lost"
                          : std::string("cannot restore its size: ") + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace kx::board
