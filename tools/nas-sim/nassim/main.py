"""Command line of the simulated device."""
import argparse
import json
import os
import signal
import sys

from . import crypto, profile
from .server import Simulator, log

EPILOG = """\
demo with the program: simulated devices and the program side by side on a
small private LAN of network namespaces (root; addresses from 192.0.2.0/24,
nothing leaves the namespaces):
  sudo bash scripts/run.sh --demo
or by hand with the namespace helper, which starts the devices, runs the
command in the program's namespace and removes everything afterwards:
  sudo python3 tests/net/lan/lan.py run --timeout 3600 --sim "--devices 3" -- \\
      build/NAS_Bramble_Utility.app/Contents/MacOS/NAS_Bramble_Utility
  (python3 tests/net/lan/lan.py --help lists its commands)

why not loopback: a device started on 127.0.0.1 answers scripts and tests on
this computer, but the program never lists it. The program searches through
an active network adapter, one with a hardware address of its own, and takes
an answer only when it names that adapter; loopback has no hardware address,
so answers that arrive on it are dropped.
  tools/nas-sim/nas-sim --base-ip 127.0.0.1 --no-web     (for scripts only)

many devices (256 need two /24s: a LAN with --second-adapter, devices on both
segments; the program reaches 198.51.100.0/24 through its second adapter)
  tools/nas-sim/nas-sim --devices 256 --web-off-every 4 --status 4 \\
      --base-ip 192.0.2.2 --second-base-ip 198.51.100.2 --manage-addresses

demo: three uninitialised devices on a test LAN interface (root, inside a
network namespace), their addresses added to eth0 and removed at exit
  tools/nas-sim/nas-sim --devices 3 --status 5 --base-ip 192.0.2.10 \\
      --manage-addresses --record /tmp/requests.jsonl

the same from a profile file (JSON):
  {"defaults": {"model": "RVM170", "status": 4},
   "devices": [{"ip": "192.0.2.10", "users": [{"name": "admin", "password": "s3cret",
                "admin": true, "shares": ["public,rw"]}]},
               {"ip": "192.0.2.11", "version": 1, "web": "refuse",
                "faults": [{"on": ["login"], "delay": 2.5}]}]}
  tools/nas-sim/nas-sim --profile lan.json --manage-addresses

device keys: mac mac2 nas_id version model firmware status host_name ip mask
  gateway dhcp ip2 mask2 gateway2 dhcp2 iface iface2 auto_dns dns1 dns2
  device_num dual_port_mode web_gui_port url error customer hd_amount
  total_vol_size total_used_size disk1_size disk2_size raid_type revision
  wireless time_zone ftp_port ftp_pasv_address ftp_rate ftp_data_timeout
  bay_num pkg_installed hdd_exist init_hdd
  pppoe_enable pppoe_user pppoe_password pppoe_ip pppoe_mask pppoe_dns users
  key_bits answer_style web web_port web_hold net_tag wizard_result progress_steps
  progress_interval reply apply_address forge_mac faults
  (SIGUSR2 lifts every device's ftp_rate, also of the uploads under way, and
  lets the uploads a hold_after holds go on)

faults (a list per device, or --fault for every device), first match wins:
  on=NAME[+NAME]   only answers to these requests/answers: discover get_config
                   login network settings wizard progress result init
                   (a wizard apply answers with progress reports and a result);
                   in a profile, "on" is a list of names or one name as a string
  silent           send nothing          delay=SECONDS   answer late
  hold             keep the answer until the simulator gets SIGUSR1 (a late
                   answer at the moment a test chooses)
  repeat=N         send N copies        count=N         only the first N times
  skip=N           let the first N times it would apply go as usual
  truncate=BYTES   cut the datagram     version=N       header version
  malformed=KIND   magic short_length long_length zero_length header_only
                   garbage oversize
  source=IP        send from another address (added with --manage-addresses)
  as_id=MAC        answer with another device id    as_mac=MAC  another MAC
  ports=IP+IP      name these addresses for ports 1 and 2 in the answer, without
                   holding them (a forger naming somebody else's ports)
  header_mac=MAC   another header MAC   status=N        another status byte
  error_code=N     result code of the login or wizard answer
e.g. --fault on=login,delay=3   --fault on=discover,malformed=long_length
     --fault on=result,silent   (an apply that reports progress, then falls silent)
     --fault on=progress,as_mac=02:00:00:00:00:99,count=3   (a stranger's reports first)

FTP (with --ftp-root): on=stor+retr+rest+size+pasv+cwd+mkd+nlst+mlst+user+pass+greeting, and
  drop_after=BYTES  (stor) close the connections once BYTES of the upload arrived
  drop_reply=TEXT   (stor, with drop_after) answer the cut upload TEXT, e.g. "421 Lost", first
  ftp_reply=TEXT    answer the command with TEXT, e.g. "553 Not allowed" ("421 ..." then closes);
                    (greeting) greet with TEXT and close, e.g. "421 Too many connections"
  silent            leave the command unanswered, the connection open
  final_reply=TEXT  (stor) take the upload, then end it with TEXT, e.g. "451 Disk full"
  end_early=BYTES   (stor) answer "226" once BYTES arrived and drop the rest
  keep=BYTES        (stor) store only the first BYTES, still ending with "226"
  disk_full_after=BYTES  (stor) the disk full once BYTES arrived: the upload cut
                    there with "452", later STORs refused at once with it
  timeout_reply=TEXT  (stor) an upload cut at the data timeout is answered TEXT
                    instead of "421", and the control connection stays
  hold_after=BYTES  (stor) read no more once BYTES arrived, until the client leaves;
                    (retr) send no more once BYTES went out (SIGUSR2 lets either go on)
  drop_unread       (stor, with hold_after) a held upload, cut, loses what its connection took unread
  with_folder       (nlst) each name listed with its folder in front
  long_form         (nlst) the listing in the long form of LIST (details, then the name)
  dos_form          (nlst) the listing in the MS-DOS form (date, time, size or <DIR>, name)
  (on=rest with ftp_reply="350 ..." claims the restart and stores from byte 0)
e.g. --ftp-root /tmp/nas --fault on=stor,drop_after=100000,count=1

network settings (the wizard's first request): the device takes them, moves to a
new static address (with DHCP it keeps its address, with auto DNS its DNS servers),
and answers with the ERROR text of --net-tag; a PPPoE
password that cannot be decrypted with the device's key gets status 2.
  --fault on=network,status=2   refuse     --fault on=network,silent   no answer
  --fault on=network,as_mac=02:42:c0:00:02:63   answer as another device

unasked answers: --replay SECONDS sends, every SECONDS, each device's last answer of
every kind again to the computer that asked last (a replay, progress reports nobody
waits for, a result after the apply ended), e.g. a stranger: --profile stranger.json --replay 2

every received request is written to --record as one JSON line: time, src,
sport, dst, iface, hex, code, name, header fields, decoded fields, text items
and which devices answered (decrypted passwords under "notes"); a wizard
apply also as its groups under "wizard": volume, time, added_users and
admin_password (plain text in this request).
SIGTERM or SIGINT stops the simulator and removes what it added.
"""


def build_parser():
    ap = argparse.ArgumentParser(
        prog="nas-sim", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Simulated NAS devices speaking the device protocol (UDP 50127), "
                    "with a web port per device.", epilog=EPILOG)
    ap.add_argument("--profile", help="JSON profile file (a list of devices, or "
                                      "{\"defaults\": {...}, \"devices\": [...], \"count\": N})")
    ap.add_argument("--devices", type=int, default=0, help="number of devices (default 1)")
    ap.add_argument("--model", help="model of every device")
    ap.add_argument("--status", type=int, help="status byte of every device")
    ap.add_argument("--version", type=int, choices=(1, 2), help="header version of the answers")
    ap.add_argument("--base-ip", default="192.0.2.10",
                    help="address of the first device; the others follow (default 192.0.2.10)")
    ap.add_argument("--second-base-ip", metavar="IP",
                    help="when the first /24 is full, go on from this address, e.g. 198.51.100.2")
    ap.add_argument("--second-iface", default="eth1",
                    help="interface of the addresses from --second-base-ip (default eth1)")
    ap.add_argument("--mask", help="netmask of every device")
    ap.add_argument("--net-tag", metavar="TEXT",
                    help="ERROR text of every network-settings answer: WizardNetworkSetting "
                         "(default), NetworkSetting, ToolPackTransfer or any other")
    ap.add_argument("--no-web", action="store_true", help="no device listens on its web port")
    ap.add_argument("--web-off-every", type=int, default=0, metavar="K",
                    help="every K-th device does not listen on its web port")
    ap.add_argument("--reply", choices=("unicast", "broadcast"),
                    help="answer to the request's source address (default) or by broadcast")
    ap.add_argument("--fault", action="append", default=[], metavar="SPEC",
                    help="a fault for every device, e.g. on=login,delay=2")
    ap.add_argument("--jitter", type=float, default=0.0, metavar="SECONDS",
                    help="spread the discovery answers of the devices over this time")
    ap.add_argument("--replay", type=float, default=0.0, metavar="SECONDS",
                    help="every SECONDS, send each device's last answer of every kind "
                         "(discovery, login, settings, progress report, result, ...) again, "
                         "unasked, to the computer that sent the last request")
    ap.add_argument("--record", help="file for the JSON lines of received requests")
    ap.add_argument("--ready-file", help="written (JSON summary) once every socket is open")
    ap.add_argument("--manage-addresses", action="store_true",
                    help="add the devices' addresses to their interfaces (needs root) and "
                         "remove them at exit")
    ap.add_argument("--key-dir", default=crypto.default_key_dir(),
                    help="cache of the devices' RSA keys (default: $NAS_SIM_KEY_DIR, else "
                         "~/.cache/nas-sim/keys)")
    ap.add_argument("--port", type=int, default=50127, help=argparse.SUPPRESS)
    ap.add_argument("--bind", default="0.0.0.0", help=argparse.SUPPRESS)
    ap.add_argument("--ftp-root", metavar="DIR",
                    help="serve FTP on every device's ftp_port (0: a free port, named in the ready file), "
                         "files below DIR/<device ip>/<share> "
                         "(needs python3-pyftpdlib; see nassim/ftp.py for FTP faults)")
    ap.add_argument("--ftp-log", metavar="FILE", help="JSON lines of the FTP commands received")
    ap.add_argument("--print-devices", action="store_true",
                    help="print the devices (JSON) on standard output once ready")
    ap.add_argument("--verbose", action="store_true")
    return ap


def main(argv=None):
    args = build_parser().parse_args(argv)
    overrides = {}
    for opt, key in (("model", "model"), ("status", "status"), ("version", "version"),
                     ("mask", "mask"), ("reply", "reply"), ("net_tag", "net_tag")):
        if getattr(args, opt) is not None:
            overrides[key] = getattr(args, opt)
    if args.no_web:
        overrides["web"] = "refuse"
    try:
        faults = [profile.parse_fault_option(f) for f in args.fault]
        devices = profile.load(args.profile, args.devices, overrides, args.base_ip, faults,
                               args.web_off_every, args.second_base_ip, args.second_iface)
    except (OSError, ValueError, profile.ProfileError) as exc:
        log("bad profile: %s" % exc)
        return 2
    macs = [d["mac"] for d in devices]
    if len(set(macs)) != len(macs):
        log("bad profile: two devices share a MAC")
        return 2
    try:
        keys = crypto.load_keys([(d["mac"], int(d["key_bits"])) for d in devices], args.key_dir)
    except Exception as exc:  # openssl missing or failing
        log("cannot make device keys: %s" % exc)
        return 2

    sim = Simulator(devices, keys, args)
    signal.signal(signal.SIGTERM, sim.stop)
    signal.signal(signal.SIGINT, sim.stop)
    signal.signal(signal.SIGUSR1, sim.release)
    signal.signal(signal.SIGUSR2, sim.full_speed)
    try:
        if not sim.setup():
            return 1
        summary = sim.summary()
        if args.ready_file:
            tmp = args.ready_file + ".tmp"
            with open(tmp, "w", encoding="utf-8") as fh:
                json.dump(summary, fh)
            os.replace(tmp, args.ready_file)
        if args.print_devices:
            print(json.dumps(summary, indent=1), flush=True)
        log("%d device(s) ready on UDP port %d" % (len(devices), args.port))
        sim.run()
    finally:
        sim.teardown()
        if args.ready_file:
            try:
                os.unlink(args.ready_file)
            except OSError:
                pass
    return 0
