/*
 * Owns the datagram sockets of the device protocol and the adapter list that decides which answers
 * count. Selecting an adapter copies its settings into the host configuration and opens the
 * sockets, whose input events go to the socket handler. Receive drains a socket and passes each
 * datagram to Dispatch, which checks the header and calls the handler registered for its code.
 * Handlers therefore have to be registered before answers arrive, or those answers are dropped.
 * The subnet queries use the same adapter list and skip adapters without a usable address.
 */
#include "discovery/DiscoveryTransport.h"
#include "discovery/WBKTBSocketHandler.h"
#include "device/NDUPacket.h"
#include "core/KTBHelpers.h"
#include "platform/AdapterList.h"

#include <wx/log.h>
#include <wx/socket.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
const char* const kNoAddress = "0.0.0.0";
const char* const kLoopback = "127.0.0.1";

bool IsUsableAdapterIP(const wxString& ip)
{
    return ip != kNoAddress && ip != kLoopback && !ip.empty();
}

// Why the wildcard socket on `port` cannot be had: the error of the same bind
// tried again, which the socket class does not pass on.
int WildcardBindError(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    sockaddr_in any;
    std::memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The error is saved before close(), which may overwrite errno. Zero means that the port could
    // be bound this time.
    const int error = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}
}   // namespace

DiscoveryTransport::DiscoveryTransport(const std::vector<Adapter>& adapters)
    : m_adapters(adapters),
      m_hostConfig(new HostNetConfig),
      m_port(NDU_UDP_PORT)
{
}

DiscoveryTransport::~DiscoveryTransport()
{
    // Events are turned off and the client data cleared first, because Destroy() may delete the
    // socket later, after events still pending for it.
    for (wxDatagramSocket* socket : m_sockets) {
        socket->Notify(false);
        socket->SetClientData(nullptr);
        socket->Destroy();
    }
    m_sockets.clear();
}

void DiscoveryTransport::ListSystemAdapters()
{
    std::vector<NetInterfaceInfo> interfaces;
    if (!ListNetInterfaces(interfaces)) {
        // Go on without adapters, as on a computer with no active interface.
        wxLogError("Cannot list the network interfaces.");
        return;
    }
    for (const NetInterfaceInfo& info : interfaces) {
        Adapter adapter;
        adapter.SetName(info.name);
        adapter.SetDisplayName(info.name);
        adapter.SetIP(info.ip);
        adapter.SetMask(info.mask);
        adapter.SetMAC(info.mac);
        m_adapters.push_back(adapter);
    }
}

int DiscoveryTransport::SelectAdapter(int index, void* clientData)
{
    // Checked before anything changes, so a bad index leaves the configuration and the sockets as
    // they were.
    if (index < 0 || (size_t)index >= m_adapters.size())
        return -1;
    const Adapter& adapter = m_adapters[index];
    m_hostConfig->SetMAC(adapter.GetMAC());
    m_hostConfig->SetIP(adapter.GetIP());
    m_hostConfig->SetMask(adapter.GetMask());
    m_hostConfig->SetGateway(adapter.GetGateway());
    m_hostConfig->SetDNS1(adapter.GetPrimaryDNS());
    m_hostConfig->SetDNS2(adapter.GetSecondaryDNS());
    OpenSockets(clientData);
    return 0;
}

void DiscoveryTransport::OpenSockets(void* clientData)
{
    // Sockets are opened once: a later choice of adapter changes the host configuration, while the
    // open sockets keep their binding and client data.
    if (!m_sockets.empty())
        return;
    auto keep = [this, clientData](wxDatagramSocket* socket) {
        // Asks for 1048576 bytes to hold a burst of answers; the system may grant less.
        int size = 1 << 20;
        socket->SetOption(SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        socket->SetClientData(clientData);
        socket->SetEventHandler(g_socketHandler, ID_UDP_SOCKET);
        socket->SetNotify(wxSOCKET_INPUT_FLAG);
        socket->Notify(true);
        m_sockets.push_back(socket);
    };

    // The wildcard socket hears broadcast answers on the protocol port.
    wxIPV4address any;
    any.AnyAddress();
    any.Service(m_port);
    wxDatagramSocket* wildcard = new wxDatagramSocket(any, wxSOCKET_BROADCAST | wxSOCKET_NOWAIT);
    // A failed bind still yields a socket object, so its state has to be tested before it is kept.
    if (wildcard->IsOk() && !wildcard->Error()) {
        keep(wildcard);
        m_listenError = 0;
    } else {
        wxLogMessage("Error at wxDatagramSocket(): %d", wildcard->IsOk() ? (int)wildcard->LastError() : -1);
        wildcard->Destroy();
        m_listenError = WildcardBindError(m_port);
        // A zero here would read as a port being listened on, although no wildcard socket was
        // kept.
        if (m_listenError == 0)   // free again by now, but not when it counted
            m_listenError = EADDRINUSE;
        wxLogMessage("The device protocol's port %u cannot be listened on: %s", (unsigned)m_port,
                     wxString::FromUTF8(std::strerror(m_listenError)));
    }

    // The adapter socket is bound to the adapter's own address (any port), so that its
    // broadcasts leave through that adapter even without a default route.
    for (const Adapter& adapter : m_adapters) {
        if (!IsUsableAdapterIP(adapter.GetIP()))
            continue;
        wxIPV4address local;
        local.Hostname(adapter.GetIP());
        // Port 0 lets the system pick a free one, so this socket does not compete with the
        // wildcard socket for the protocol port.
        local.Service(0);
        wxDatagramSocket* socket =
            new wxDatagramSocket(local, wxSOCKET_REUSEADDR | wxSOCKET_BROADCAST | wxSOCKET_NOWAIT);
        if (!socket->IsOk() || socket->Error()) {
            wxLogMessage("Error at wxDatagramSocket(): %d", socket->IsOk() ? (int)socket->LastError() : -1);
            socket->Destroy();
            continue;
        }
        keep(socket);
        // One adapter socket is enough; an adapter whose socket fails is passed over for the next
        // one.
        break;
    }
}

wxDatagramSocket* DiscoveryTransport::OwnSocket(const wxDatagramSocket* socket) const
{
    // Only pointer values are compared; the argument is never dereferenced.
    for (wxDatagramSocket* own : m_sockets)
        if (own == socket)
            return own;
    return nullptr;
}

void DiscoveryTransport::Send(const unsigned char* data, size_t size, wxDatagramSocket* only)
{
    wxIPV4address destination;
    destination.BroadcastAddress();
    destination.Service(m_port);
    for (wxDatagramSocket* socket : m_sockets) {
        // When `only` is not in the list, nothing is sent.
        if (only && socket != only)
            continue;
        socket->Notify(true);
        socket->SendTo(destination, data, size);
    }
}

void DiscoveryTransport::Receive(wxDatagramSocket* socket)
{
    if (!socket)
        return;
    // Drain what is queued (bounded), so that a burst of answers does not overflow the
    // socket's receive buffer while one notification waits for the next.
    for (int i = 0; i < 8; ++i) {
        unsigned char buffer[NDU_PACKET_SIZE];
        memset(buffer, 0, sizeof(buffer));
        wxIPV4address from;
        socket->RecvFrom(from, buffer, sizeof(buffer));
        // The sockets do not wait, so an empty queue also shows up as an error and is the usual
        // way out of the loop.
        if (socket->Error())
            return;
        // The handlers get the count received, not the buffer size, so that the zero padding is
        // not taken for data.
        size_t received = socket->LastCount();
        Dispatch(buffer, received, from.IPAddress(), socket);
    }
}

void DiscoveryTransport::Dispatch(const unsigned char* data, size_t size, const wxString& sourceIP,
                                  wxDatagramSocket* socket)
{
    if (!data)
        return;
    unsigned char headerMAC[6];
    int code = NDUPacket::ParseHeader(data, size, headerMAC);
    // The code is tested first: the MAC is looked at only when the header was accepted.
    if (code < 0 || !IsOwnAdapterMAC(headerMAC))
        return;
    // find() adds no entry for an unknown code; operator[] would insert an empty handler, and
    // calling that throws.
    std::map<int, Handler>::const_iterator handler = m_handlers.find(code);
    if (handler != m_handlers.end())
        handler->second(data, size, sourceIP, socket);
}

bool DiscoveryTransport::IsOwnAdapterMAC(const unsigned char* mac) const
{
    // The loopback adapter and adapters that are down carry the zero MAC: it names
    // no adapter of ours.
    static const unsigned char kZeroMAC[6] = {0, 0, 0, 0, 0, 0};
    if (memcmp(mac, kZeroMAC, 6) == 0)
        return false;
    for (const Adapter& adapter : m_adapters)
        if (memcmp(adapter.GetMAC(), mac, 6) == 0)
            return true;
    return false;
}

bool DiscoveryTransport::HasUsableAdapter() const
{
    for (const Adapter& adapter : m_adapters)
        if (IsUsableAdapterIP(adapter.GetIP()))
            return true;
    return false;
}

bool DiscoveryTransport::IsLocalSubnet(const wxString& ip) const
{
    for (const Adapter& adapter : m_adapters) {
        if (!IsUsableAdapterIP(adapter.GetIP()))
            continue;
        if (IsSameSubnet(adapter.GetIP(), ip, adapter.GetMask()))
            return true;
    }
    return false;
}

bool DiscoveryTransport::GetLocalAddressFor(const wxString& host, wxIPV4address& local) const
{
    for (const Adapter& adapter : m_adapters) {
        if (!IsUsableAdapterIP(adapter.GetIP()))
            continue;
        // The first match in list order wins. `local` is left untouched when no adapter matches.
        if (IsSameSubnet(adapter.GetIP(), host, adapter.GetMask())) {
            local.Service(0);
            return local.Hostname(adapter.GetIP());
        }
    }
    return false;
}
