// What the package analysis decides from the installed firmware's version:
// the one-time and configuration migrations that it calls for, and whether
// the MTD driver's buffer is allocated for the run. A fresh plan has no
// migration due and the buffer allocated; the analysis only ever sets a
// migration's flag, and only ever clears the buffer's.
#ifndef VALT_UPDATER_MIGRATION_PLAN_H_
#define VALT_UPDATER_MIGRATION_PLAN_H_

struct MigrationPlan {
  int fRemoveRcAtalk = 0;
  int fRemovePapdConf = 0;
  int fFixFtpAccounts = 0;
  int fRemoveProfile = 0;
  int fRemoveJumboFrameScript = 0;
  int fSaveConfigs = 0;
  int fRecoverFISDirTable = 0;
  int fConvertMTUValue = 0;
  int fUpdateFTPPortRange = 0;
  int iPhotoDBUpdate = 0;  // bit 0: photo tables altered, bit 1: video tables created
  int fDropMediaserverDB = 0;
  int fUpdateRsyncdConf = 0;
  int fDumpPgsqlDB = 0;
  int fMoveMTUValue = 0;
  int fUpdateRsyncdSecrets = 0;
  int fUpdateSmmspGroup = 0;
  int fAllocMtdBuffer = 1;  // the analysis clears it for old firmware
};

#endif  // VALT_UPDATER_MIGRATION_PLAN_H_
