/*
 * Ends what a message owns: its destructor releases the payload and, after TakePeer, deletes the
 * peer.
 */
#include "network/message.h"

#include "core/bank.h"
#include "network/peer.h"

namespace Orvane
{
    Message::Message(int id, Peer* peer, Bank* data) : id(id), peer(peer), data(data) {}

    Message::~Message()
    {
        if (data != nullptr) data->Release();
        if (ownspeer) delete peer;
    }

    void Message::TakePeer() { ownspeer = peer != nullptr; }
}
