#pragma once

// What the Communicator needs of the update service when a log-in is aborted. Implemented by the
// update service.
class UpdateOfferCanceller
{
public:
    virtual ~UpdateOfferCanceller() = default;
    // Withdraws a pending update offer; true when one was pending, its asynchronous result for the
    // update service then being on its way.
    virtual bool CancelUpdate() = 0;
};
