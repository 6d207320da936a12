#include "board/state.h"

#include "board/statefile.h"
#include "zaqoem/driver.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace kx::board {

// The board at one state path as this process holds it: its file and which
// of its cards this process's devices hold.
class StateStore {
public:
    bool open(const std::string &path, std::string &error)
    {
        return path == "none" ? file_.open_private(error) : file_.open(path, error);
    }

    unsigned hold(unsigned index, HeldCard &held, std::string &error)
    {
        std::lock_guard lock(mutex_);
        if (held_[index])
            return KX_DRIVER_ERROR_ACCESS_DENIED;
        int lock_fd = -1;
        if (unsigned taken = file_.take_card(index, lock_fd, error))
            return taken;
        held_[index] = true;
        held.state = &file_.state()->cards[index];
        held.board = file_.state();
        held.memory = file_.memory();
        held.index = index;
        held.store_ = this;
        held.lock_fd_ = lock_fd;
        return 0;
    }

    void release(unsigned index, int lock_fd)
    {
        std::lock_guard lock(mutex_);
        file_.release_card(index, lock_fd);
        held_[index] = false;
    }

    bool intact(std::string &error) { return file_.intact(error); }

    // A board whose file no longer holds it is opened afresh once this
    // process holds none of its cards.
    bool stale()
    {
        std::lock_guard lock(mutex_);
        std::string error;
        for (bool held : held_)
            if (held)
                return false;
        return !file_.intact(error);
    }

private:
    StateFile file_;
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

// Called with the registry locked: a stale store is replaced only while no
// card of it is held, and taking a card keeps it.
StateStore *store_for(Registry &r, const std::string &path, std::string &error)
{
    auto found = r.stores.find(path);
    if (found != r.stores.end() && !found->second->stale())
        return found->second.get();
    auto store = std::make_unique<StateStore>();
    if (!store->open(path, error))
        return nullptr;
    return (r.stores[path] = std::move(store)).get();
}

} // namespace

HeldCard::~HeldCard()
{
    if (store_)
        store_->release(index, lock_fd_);
}

bool HeldCard::usable(std::string &error) const { return !store_ || store_->intact(error); }

bool lock_card(BoardState &board, unsigned index, const Config &config, std::string &error)
{
    pthread_mutex_t &lock = board.shared.card_locks[index];
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += config.lock_wait;
    switch (pthread_mutex_timedlock(&lock, &until)) {
    case 0: return true;
    case EOWNERDEAD: // its holder died: what it left is checked when the card is next taken
        pthread_mutex_consistent(&lock);
        return true;
    default:
        error = "virtual board: card " + std::to_string(index) + " of " + config.state +
                " has been held by another " + "request for more than " +
                std::to_string(config.lock_wait) + " s (a process stopped while holding it?)";
        return false;
    }
}

void unlock_card(BoardState &board, unsigned index)
{
    pthread_mutex_unlock(&board.shared.card_locks[index]);
}

unsigned hold_card(const Config &config, unsigned index, HeldCard &held, std::string &error)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    StateStore *store = store_for(r, config.state, error);
    if (!store)
        return kStateErrorGeneric;
    return store->hold(index, held, error);
}

} // namespace kx::board
