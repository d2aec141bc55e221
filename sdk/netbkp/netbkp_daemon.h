// What a change of the net-backup accounts leaves when it is killed part
// way, and what the next net-backup call does about it.
#ifndef VALT_SDK_NETBKP_NETBKP_DAEMON_H_
#define VALT_SDK_NETBKP_NETBKP_DAEMON_H_

namespace valt::netbkp {

// A change stops the rsync daemon and starts it again when it ends. It marks
// the daemon paused (a file beside the rsync files, made before the stop and
// removed after the start), so that a change killed in between is found.
void MarkDaemonPaused();
void ClearDaemonPaused();

// What every net-backup call does first: starts the daemon that a killed
// change left stopped, and removes the temporary copies of rsyncd.conf and
// rsyncd.secrets that such a change left beside them (base/process_temp.h:
// a change writes them under names of its process, and the copies of a
// process that is gone are known as such). Nothing else beside them goes.
void RecoverKilledChange();

}  // namespace valt::netbkp

#endif  // VALT_SDK_NETBKP_NETBKP_DAEMON_H_
