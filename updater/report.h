// The updater's reports and its one way to run a shell command. Messages go
// to the system log at LOG_ERR through UPDTSysLog, the user's history through
// UPDTWriteLog, progress through UPDTSetProgress, shell commands through
// UPDTExecute (their texts built with shell.h).
#ifndef VALT_UPDATER_REPORT_H_
#define VALT_UPDATER_REPORT_H_

// One message to the system log at LOG_ERR.
void UPDTSysLog(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// One message to the system log at the given priority.
void UPDTSysLogAt(int priority, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// One time-stamped line of the update log; the text is written as it is.
void UPDTWriteLog(const char* szText);
// Empties the update log when it has grown beyond 10000 bytes.
void UPDTCheckLogSize(void);
// Runs one command through the shell: 0 when it exited normally with status
// 0, else -1, logged with the command. Every text placed into szCmd must
// come through shell.h.
int UPDTExecute(const char* szCmd);
// The same command run for its exit status, for callers that report a
// failure in their own words: system()'s status, or -1 when the shell cannot
// be run or szCmd is null. Logs nothing.
int UPDTExecuteStatus(const char* szCmd);
// Writes szText at offset 0 of the file (no truncation), in one write, under
// an exclusive flock: 0; -1 no file; -2 no lock (logged, nothing written); -3
// not written.
int UPDTWriteLockedFile(const char* szPath, const char* szText, int fWait);
// One progress record "%c:%d:      ", unless it is the record this run last
// wrote to the file. A record whose lock cannot be had is logged and written
// all the same: the file is readable by every user, any of whom may hold its
// lock, and the run's last record is its result. 0; -1 no file; -3 not
// written.
int UPDTSetProgress(char chPhase, int iNumber);

#endif  // VALT_UPDATER_REPORT_H_
