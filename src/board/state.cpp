#include "board/state.h"

#include "zaqoem/driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace kx::board {

namespace {

constexpr unsigned kErrorGeneric = 31;
// Card locks sit far beyond the state itself, one byte per card.
constexpr off_t kCardLockOffset = off_t{1} << 30;

void reset(BoardState &state)
{
    new (&state) BoardState{};
    state.header = {kStateMagic, kStateVersion, sizeof(BoardState), kMaxCards};
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    for (pthread_mutex_t &lock : state.shared.card_locks)
        pthread_mutex_init(&lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

constexpr size_t kBoardMemoryBytes = size_t{kMaxCards} * kCardMemoryBytes;
// The room a file system must have left to hold the board memory file.
constexpr uint64_t kMinimumMemoryRoom = uint64_t{4} << 30;

bool valid(const BoardState &state)
{
    return state.header.magic == kStateMagic && state.header.version == kStateVersion &&
           state.header.size == sizeof(BoardState) && state.header.cards == kMaxCards;
}

} // namespace

class StateStore {
public:
    ~StateStore()
    {
        if (state_)
            munmap(state_, sizeof(BoardState));
        if (memory_)
            munmap(memory_, kBoardMemoryBytes);
    }

    // A private board lives in anonymous memory for the life of the process.
    bool open_private(std::string &)
    {
        void *memory =
            mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        state_ = static_cast<BoardState *>(memory);
        reset(*state_);
        map_private_memory();
        return true;
    }

    void map_private_memory()
    {
        void *memory = mmap(nullptr, kBoardMemoryBytes, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        memory_ = memory == MAP_FAILED ? nullptr : static_cast<uint8_t *>(memory);
    }

    // Board memory of a file-backed board: a sparse companion file, so that
    // another process (a capture on another card) sees the same bytes. Pages
    // of a file that its file system cannot hold would fault when touched, so
    // on a small file system (a container's /dev/shm) the memory stays in
    // this process instead.
    void map_memory(const std::string &path)
    {
        std::string name = path + ".memory";
        std::string folder = path.substr(0, path.find_last_of('/') + 1);
        struct statvfs space;
        if (statvfs(folder.empty() ? "." : folder.c_str(), &space) != 0 ||
            uint64_t{space.f_bavail} * space.f_frsize < kMinimumMemoryRoom) {
            map_private_memory();
            return;
        }
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        struct stat info;
        bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                      (info.st_size == static_cast<off_t>(kBoardMemoryBytes) ||
                       ftruncate(fd, kBoardMemoryBytes) == 0);
        if (usable) {
            void *memory = mmap(nullptr, kBoardMemoryBytes, PROT_READ | PROT_WRITE,
                                MAP_SHARED | MAP_NORESERVE, fd, 0);
            memory_ = memory == MAP_FAILED ? nullptr : static_cast<uint8_t *>(memory);
        }
        ::close(fd);
    }

    bool open_file(const std::string &path, std::string &error)
    {
        path_ = path;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot open the state file " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            error = "the state file " + path + " is not a regular file of this user";
            ::close(fd);
            return false;
        }
        flock(fd, LOCK_EX);
        bool ok = map_or_reset(fd, info.st_size, path, error);
        if (ok)
            map_memory(path);
        flock(fd, LOCK_UN);
        ::close(fd);
        return ok;
    }

    // Maps the file; a file of another build (or a new one) is reset, unless
    // a process still holds a card in it: resetting would pull the state from
    // under that process.
    bool map_or_reset(int fd, off_t size, const std::string &path, std::string &error)
    {
        bool fits = size == static_cast<off_t>(sizeof(BoardState));
        if (fits && map(fd, path, error) && valid(*state_))
            return true;
        if (state_) {
            munmap(state_, sizeof(BoardState));
            state_ = nullptr;
        }
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        region.l_start = kCardLockOffset;
        region.l_len = kMaxCards;
        if (fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK) {
            error = "the state file " + path + " belongs to another build that has a card open";
            return false;
        }
        if (!fits && ftruncate(fd, sizeof(BoardState)) != 0) {
            error = "cannot size the state file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (!map(fd, path, error))
            return false;
        reset(*state_);
        return true;
    }

    bool map(int fd, const std::string &path, std::string &error)
    {
        void *memory =
            mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            error = "cannot map the state file " + path + ": " + std::strerror(errno);
            return false;
        }
        state_ = static_cast<BoardState *>(memory);
        return true;
    }

    unsigned hold(unsigned index, HeldCard &held)
    {
        std::lock_guard lock(mutex_);
        if (held_[index])
            return KX_DRIVER_ERROR_ACCESS_DENIED;
        int lock_fd = -1;
        if (!path_.empty()) {
            lock_fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (lock_fd < 0)
                return kErrorGeneric;
            struct flock region {};
            region.l_type = F_WRLCK;
            region.l_whence = SEEK_SET;
            region.l_start = kCardLockOffset + index;
            region.l_len = 1;
            if (fcntl(lock_fd, F_OFD_SETLK, &region) != 0) {
                ::close(lock_fd);
                return (errno == EAGAIN || errno == EACCES) ? KX_DRIVER_ERROR_ACCESS_DENIED
                                                            : kErrorGeneric;
            }
        }
        held_[index] = true;
        held.state = &state_->cards[index];
        held.board = state_;
        held.memory = memory_;
        held.index = index;
        held.store_ = this;
        held.lock_fd_ = lock_fd;
        return 0;
    }

    void release(unsigned index, int lock_fd)
    {
        std::lock_guard lock(mutex_);
        held_[index] = false;
        if (lock_fd >= 0)
            ::close(lock_fd); // drops the card's lock
    }

private:
    std::string path_;
    BoardState *state_ = nullptr;
    uint8_t *memory_ = nullptr;
    std::mutex mutex_;
    bool held_[kMaxCards] = {};
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<StateStore>> stores;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

StateStore *store_for(const std::string &path, std::string &error)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.stores.find(path);
    if (found != r.stores.end())
        return found->second.get();
    auto store = std::make_unique<StateStore>();
    bool ok = path == "none" ? store->open_private(error) : store->open_file(path, error);
    if (!ok)
        return nullptr;
    return (r.stores[path] = std::move(store)).get();
}

} // namespace

HeldCard::~HeldCard()
{
    if (store_)
        store_->release(index, lock_fd_);
}

void lock_card(BoardState &board, unsigned index)
{
    if (pthread_mutex_lock(&board.shared.card_locks[index]) == EOWNERDEAD)
        pthread_mutex_consistent(&board.shared.card_locks[index]);
}

void unlock_card(BoardState &board, unsigned index) { pthread_mutex_unlock(&board.shared.card_locks[index]); }

unsigned hold_card(const Config &config, unsigned index, HeldCard &held, std::string &error)
{
    StateStore *store = store_for(config.state, error);
    if (!store)
        return kErrorGeneric;
    return store->hold(index, held);
}

} // namespace kx::board
