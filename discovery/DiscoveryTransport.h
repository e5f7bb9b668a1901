// The discovery controller's transport: the computer's adapters and the one in use,
// the UDP sockets of the device protocol, sending (broadcast through every socket or
// one), and the receive path up to the handler of each kind of answer: datagrams are
// drained from a socket that signalled input, their header checked against the bytes
// received, those not addressed to one of our adapters dropped, and the rest handed to
// the handler registered for their packet code. Main thread only.
#ifndef BRAMBLE_DISCOVERY_DISCOVERYTRANSPORT_H
#define BRAMBLE_DISCOVERY_DISCOVERYTRANSPORT_H

#include "device/Adapter.h"

#include <wx/string.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class wxDatagramSocket;
class wxIPV4address;

class DiscoveryTransport
{
public:
    // One received datagram: `size` bytes as they arrived, the sender's IPv4 address
    // and the socket it arrived on.
    using Handler =
        std::function<void(const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket* socket)>;

    explicit DiscoveryTransport(const std::vector<Adapter>& adapters);
    ~DiscoveryTransport();

    DiscoveryTransport(const DiscoveryTransport&) = delete;
    DiscoveryTransport& operator=(const DiscoveryTransport&) = delete;

    // Adds the computer's network adapters (a failure leaves the list as it is).
    void ListSystemAdapters();
    const std::vector<Adapter>& GetAdapters() const { return m_adapters; }
    // The adapter in use, as the requests name it.
    const HostNetConfig& GetHostConfig() const { return *m_hostConfig; }

    // Makes adapter `index` the adapter in use and opens the sockets, whose events go to
    // the socket handler with `clientData`. Returns 0; -1 for an index outside the list.
    int SelectAdapter(int index, void* clientData);
    // Index 0 the wildcard socket, then the adapter socket.
    size_t GetSocketCount() const { return m_sockets.size(); }
    wxDatagramSocket* GetSocket(size_t index) const { return m_sockets[index]; }
    // `socket` when it is one of ours, else null.
    wxDatagramSocket* OwnSocket(const wxDatagramSocket* socket) const;
    // 0 while the protocol port could be listened on (or has not been tried);
    // else the system's error number of the last failed try: no answer to a
    // search can be heard then.
    int GetListenError() const { return m_listenError; }
    void SetPort(unsigned short port) { m_port = port; }
    unsigned short GetPort() const { return m_port; }

    // Broadcasts the datagram through every socket, or through `only` alone.
    void Send(const unsigned char* data, size_t size, wxDatagramSocket* only);

    // The handler of the answers with packet code `code`.
    void On(int code, Handler handler) { m_handlers[code] = std::move(handler); }
    // Reads what is queued on `socket` (a bounded number) and dispatches each datagram.
    void Receive(wxDatagramSocket* socket);
    // Checks one datagram's header and hands it to the handler of its code.
    void Dispatch(const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket* socket);

    // True for the MAC of one of the computer's adapters (the receive filter).
    bool IsOwnAdapterMAC(const unsigned char* mac) const;
    // True when one of the computer's adapters has an address other than loopback's.
    bool HasUsableAdapter() const;
    // True when `ip` lies on the subnet of one of the computer's usable adapters.
    bool IsLocalSubnet(const wxString& ip) const;
    // The address of the first usable adapter on `host`'s subnet (any port); false when
    // there is none.
    bool GetLocalAddressFor(const wxString& host, wxIPV4address& local) const;

private:
    void OpenSockets(void* clientData);

    std::vector<Adapter> m_adapters;
    std::unique_ptr<HostNetConfig> m_hostConfig;
    std::vector<wxDatagramSocket*> m_sockets;
    unsigned short m_port;
    int m_listenError = 0;
    std::map<int, Handler> m_handlers;
};

#endif
