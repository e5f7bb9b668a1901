// The one event handler that every socket of the discovery controller notifies.
#ifndef BRAMBLE_DISCOVERY_WBKTBSOCKETHANDLER_H
#define BRAMBLE_DISCOVERY_WBKTBSOCKETHANDLER_H

#include <wx/event.h>
#include <wx/socket.h>

// Event ids of the controller's sockets.
enum
{
    ID_UDP_SOCKET = 0x35001,
    ID_TCP_SOCKET = 0x35002
};

// Passes socket notifications to the controller that owns the socket. Each socket
// carries its controller as client data (wxSocketBase::SetClientData), so the handler
// needs no global application object.
class WBKTBSocketHandler : public wxEvtHandler
{
public:
    WBKTBSocketHandler();
    virtual ~WBKTBSocketHandler();

    // Input on a UDP socket: the controller reads one datagram.
    void OnUDPHandler(wxSocketEvent& event);
    // Notifications of the TCP channel.
    void OnTCPHandler(wxSocketEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};

extern WBKTBSocketHandler g_socketHandler;

#endif
