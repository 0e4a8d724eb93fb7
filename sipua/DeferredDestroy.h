// Base of a client whose owner may destroy it from inside the client's own callback: Destroy then
// only marks it, and the client deletes itself once the callback has returned. Library lock held.
#pragma once

namespace sipua
{

class DeferredDestroy
{
public:
    // Destroys the client now, or once its callback has returned.
    void Destroy()
    {
        if (inCallback_)
        {
            destroyPending_ = true;
            return;
        }
        delete this;
    }

protected:
    virtual ~DeferredDestroy() = default;

    // Runs |callback|; false when it destroyed the client, which is then gone.
    template <typename Callback> bool CallBack(Callback callback)
    {
        inCallback_ = true;
        callback();
        inCallback_ = false;
        if (!destroyPending_)
            return true;
        delete this;
        return false;
    }

private:
    bool inCallback_ = false;
    bool destroyPending_ = false;
};

} // namespace sipua
