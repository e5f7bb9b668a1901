/*
 * Routes socket events to the controller stored as the socket's client data. The event table picks
 * the method by socket id, and only input goes on to the controller; the other TCP events are just
 * logged. The handler keeps no state, so one global object can serve several controllers.
 */
#include "discovery/WBKTBSocketHandler.h"
#include "discovery/WBKTBController.h"

#include <wx/log.h>

WBKTBSocketHandler g_socketHandler;

wxBEGIN_EVENT_TABLE(WBKTBSocketHandler, wxEvtHandler)
    EVT_SOCKET(ID_UDP_SOCKET, WBKTBSocketHandler::OnUDPHandler)
    EVT_SOCKET(ID_TCP_SOCKET, WBKTBSocketHandler::OnTCPHandler)
wxEND_EVENT_TABLE()

WBKTBSocketHandler::WBKTBSocketHandler() {}

WBKTBSocketHandler::~WBKTBSocketHandler() {}

void WBKTBSocketHandler::OnUDPHandler(wxSocketEvent& event)
{
    wxSocketBase* socket = event.GetSocket();
    if (!socket || event.GetSocketEvent() != wxSOCKET_INPUT)
        return;
    // Client data is an untyped pointer, so it must have been set from a WBKTBController pointer.
    // Without one the event is ignored.
    WBKTBController* controller = static_cast<WBKTBController*>(socket->GetClientData());
    // The cast is unchecked: only datagram sockets may use ID_UDP_SOCKET.
    if (controller)
        controller->OnReceiveUDPPacket(static_cast<wxDatagramSocket*>(socket));
}

void WBKTBSocketHandler::OnTCPHandler(wxSocketEvent& event)
{
    wxSocketBase* socket = event.GetSocket();
    if (!socket)
        return;
    WBKTBController* controller = static_cast<WBKTBController*>(socket->GetClientData());
    switch (event.GetSocketEvent()) {
    case wxSOCKET_INPUT:
        wxLogMessage("wxSOCKET_INPUT");
        if (controller)
            controller->OnReceiveTCPPacket();
        break;
    case wxSOCKET_OUTPUT:
        wxLogMessage("wxSOCKET_OUTPUT");
        break;
    case wxSOCKET_CONNECTION:
        wxLogMessage("wxSOCKET_CONNECTION");
        break;
    case wxSOCKET_LOST:
        wxLogMessage("wxSOCKET_LOST");
        break;
    default:
        break;
    }
}
