-- The store of the system: every table the three programs share.
--
-- Declared types carry the logical type of each column, which the store layer reads back to encode
-- and decode values (every one of them keeps TEXT affinity, so SQLite never turns "0012" into 12):
--   INTEGER          integer
--   BOOLEAN TEXT     "Y" / "N"
--   TIME TEXT        "hh:mm:ss"
--   DATETIME TEXT    "yyyy-mm-dd hh:mm:ss"; no moment at all is 1899-12-30 00:00:00
--   MEMO TEXT        text of any length, lines separated by CR LF
--   PASSWORD TEXT    a secret in its encoded form
--   TEXT, VARCHAR(n) text
-- DEFAULT clauses are the values a new row starts with; columns without one start as NULL.

CREATE TABLE tasks (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    idparent           INTEGER,
    name               VARCHAR(250),
    isgroup            BOOLEAN TEXT DEFAULT 'Y',
    typetask           INTEGER DEFAULT 1,
    active             BOOLEAN TEXT DEFAULT 'N',
    periodicity        INTEGER DEFAULT 1,
    time_start         TIME TEXT DEFAULT '00:00:00',
    repeat             BOOLEAN TEXT DEFAULT 'N',
    repeat_time_stop   TIME TEXT DEFAULT '23:59:59',
    repeat_variant     INTEGER DEFAULT 0,
    repeat_value       INTEGER DEFAULT 1,
    Weekday_1          BOOLEAN TEXT DEFAULT 'N',
    Weekday_2          BOOLEAN TEXT DEFAULT 'N',
    Weekday_3          BOOLEAN TEXT DEFAULT 'N',
    Weekday_4          BOOLEAN TEXT DEFAULT 'N',
    Weekday_5          BOOLEAN TEXT DEFAULT 'N',
    Weekday_6          BOOLEAN TEXT DEFAULT 'N',
    Weekday_7          BOOLEAN TEXT DEFAULT 'N',
    Month_1            BOOLEAN TEXT DEFAULT 'N',
    Month_2            BOOLEAN TEXT DEFAULT 'N',
    Month_3            BOOLEAN TEXT DEFAULT 'N',
    Month_4            BOOLEAN TEXT DEFAULT 'N',
    Month_5            BOOLEAN TEXT DEFAULT 'N',
    Month_6            BOOLEAN TEXT DEFAULT 'N',
    Month_7            BOOLEAN TEXT DEFAULT 'N',
    Month_8            BOOLEAN TEXT DEFAULT 'N',
    Month_9            BOOLEAN TEXT DEFAULT 'N',
    Month_10           BOOLEAN TEXT DEFAULT 'N',
    Month_11           BOOLEAN TEXT DEFAULT 'N',
    Month_12           BOOLEAN TEXT DEFAULT 'N',
    Month_Day          INTEGER DEFAULT 1,
    OnceAtDay          BOOLEAN TEXT DEFAULT 'N',
    Arhive_Path        VARCHAR(256),
    Arhive_CopyArhiv   BOOLEAN TEXT DEFAULT 'N',
    Arhive_MaxCount    INTEGER DEFAULT 0,
    Arhive_PrefixName  VARCHAR(50),
    Arhive_PostfixName INTEGER DEFAULT 0,
    CommandPre         MEMO TEXT,
    CommandPost        MEMO TEXT,
    MaxWorkControl     BOOLEAN TEXT DEFAULT 'Y',
    MaxWork_HH         INTEGER DEFAULT 24,
    MaxWork_MM         INTEGER DEFAULT 0,
    VerifyRestore      BOOLEAN TEXT DEFAULT 'N'
);

CREATE TABLE taskarhcomon (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask               INTEGER,
    File_Arhive          BOOLEAN TEXT DEFAULT 'N',
    File_PathBase        TEXT,
    File_Recurs          BOOLEAN TEXT DEFAULT 'N',
    SQL_Arhive           BOOLEAN TEXT DEFAULT 'N',
    SQL_Server_Type      INTEGER DEFAULT 0,
    SQL_Server           TEXT,
    SQL_Authorise        BOOLEAN TEXT DEFAULT 'N',
    SQL_User             TEXT,
    SQL_Pass             PASSWORD TEXT,
    SQL_Base             TEXT,
    SQL_VarBackup        INTEGER DEFAULT 0,
    PGRES_pg_dump        TEXT,
    PGRES_Server         TEXT DEFAULT 'localhost',
    PGRES_Port           INTEGER DEFAULT 5432,
    PGRES_User           TEXT DEFAULT 'postgre',
    PGRES_Pass           PASSWORD TEXT,
    PGRES_Base           TEXT,
    PGRES_Format         INTEGER DEFAULT 0,
    ZIP_CompressLevel    INTEGER DEFAULT 2,
    ZIP_UsePassword      BOOLEAN TEXT DEFAULT 'N',
    ZIP_Password         PASSWORD TEXT,
    ZIP_EncryptionMethod INTEGER DEFAULT 0
);

CREATE TABLE filemaskinclude (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    idtaskarhcomon INTEGER,
    name           TEXT
);

CREATE TABLE filemaskexclude (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    idtaskarhcomon INTEGER,
    name           TEXT
);

CREATE TABLE taskbackup1c (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask                INTEGER,
    v8FileExe             TEXT,
    v8VariantBase         INTEGER DEFAULT 0,
    v8PathBase            TEXT,
    v8NameServer          TEXT,
    v8NameBase            TEXT,
    v8User                TEXT,
    v8Password            PASSWORD TEXT,
    v8WinAuthorize        BOOLEAN TEXT DEFAULT 'N',
    v8CodePermit          TEXT,
    v8TerminateUsers      BOOLEAN TEXT DEFAULT 'N',
    v8TerminateVar        INTEGER,
    v8ServerPort          INTEGER DEFAULT 1540,
    v8NameAdminClusters   TEXT,
    v8PassAdminClusters   PASSWORD TEXT,
    v8TerminateCodePermit TEXT,
    v8RasAddress          TEXT,
    v7FileExe             TEXT,
    v7PathBase            TEXT,
    v7User                TEXT,
    v7Password            PASSWORD TEXT
);

CREATE TABLE taskrepair1c (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask                INTEGER,
    v8FileExe             TEXT,
    v8VariantBase         INTEGER DEFAULT 0,
    v8PathBase            TEXT,
    v8NameServer          TEXT,
    v8NameBase            TEXT,
    v8User                TEXT,
    v8Password            PASSWORD TEXT,
    v8WinAuthorize        BOOLEAN TEXT DEFAULT 'N',
    v8CodePermit          TEXT,
    v8TerminateUsers      BOOLEAN TEXT DEFAULT 'N',
    v8TerminateVar        INTEGER,
    v8ServerPort          INTEGER DEFAULT 1540,
    v8NameAdminClusters   TEXT,
    v8PassAdminClusters   PASSWORD TEXT,
    v8TerminateCodePermit TEXT,
    v8RasAddress          TEXT,
    v7FileExe             TEXT,
    v7PathBase            TEXT,
    v7User                TEXT,
    v7Password            PASSWORD TEXT,
    v8ReIndex             BOOLEAN TEXT DEFAULT 'N',
    v8LogIntegrity        BOOLEAN TEXT DEFAULT 'N',
    v8LogAndRefsIntegrity BOOLEAN TEXT DEFAULT 'N',
    v8RecalcTotals        BOOLEAN TEXT DEFAULT 'N',
    v8IBCompression       BOOLEAN TEXT DEFAULT 'N',
    v8Rebuild             BOOLEAN TEXT DEFAULT 'N',
    v8TestAndRapairAction INTEGER DEFAULT 1,
    v8BadRefAction        INTEGER DEFAULT 0,
    v8BadDataAction       INTEGER DEFAULT 2,
    v8TimeLimit           BOOLEAN TEXT DEFAULT 'N',
    v8TimeLimit_hhh       INTEGER DEFAULT 0,
    v8TimeLimit_mm        INTEGER DEFAULT 0,
    v7PhysicalIntegrity   BOOLEAN TEXT DEFAULT 'N',
    v7Reindex             BOOLEAN TEXT DEFAULT 'N',
    v7LogicalIntegrity    BOOLEAN TEXT DEFAULT 'N',
    v7RecalcSecondaries   BOOLEAN TEXT DEFAULT 'N',
    v7RecalcTotals        BOOLEAN TEXT DEFAULT 'N',
    v7Pack                BOOLEAN TEXT DEFAULT 'N',
    v7RepairAction        INTEGER DEFAULT 1,
    v7UnresolvedAction    INTEGER DEFAULT 0,
    v7ReconstructAction   INTEGER DEFAULT 0
);

CREATE TABLE taskcallproc1c (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask                INTEGER,
    v8FileExe             TEXT,
    v8VariantBase         INTEGER DEFAULT 0,
    v8PathBase            TEXT,
    v8NameServer          TEXT,
    v8NameBase            TEXT,
    v8User                TEXT,
    v8Password            PASSWORD TEXT,
    v8WinAuthorize        BOOLEAN TEXT DEFAULT 'N',
    v8CodePermit          TEXT,
    v8TerminateUsers      BOOLEAN TEXT DEFAULT 'N',
    v8TerminateVar        INTEGER,
    v8ServerPort          INTEGER DEFAULT 1540,
    v8NameAdminClusters   TEXT,
    v8PassAdminClusters   PASSWORD TEXT,
    v8TerminateCodePermit TEXT,
    v8RasAddress          TEXT,
    v8VariantProc         INTEGER DEFAULT 0,
    v8Parameter           TEXT,
    v8UpdateDBCfg         BOOLEAN TEXT DEFAULT 'N',
    v8TerminateMoment     INTEGER,
    v8ProcessorFile       TEXT
);

CREATE TABLE taskaddcopying (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask           INTEGER,
    idtasksource     INTEGER,
    typecopy         INTEGER DEFAULT 0,
    ftp_server       VARCHAR(50),
    ftp_port         INTEGER DEFAULT 21,
    ftp_user         VARCHAR(50),
    ftp_pass         PASSWORD TEXT,
    ftp_path         VARCHAR(255),
    ftp_passive      BOOLEAN TEXT DEFAULT 'N',
    ftp_proxy        INTEGER DEFAULT 0,
    ftp_proxy_server VARCHAR(50),
    ftp_proxy_port   INTEGER,
    ftp_proxy_user   VARCHAR(50),
    ftp_proxy_pass   PASSWORD TEXT
);

CREATE TABLE taskcommands (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask        INTEGER,
    SQL_Server    TEXT,
    SQL_Authorise BOOLEAN TEXT,
    SQL_User      TEXT,
    SQL_Pass      PASSWORD TEXT,
    SQL_Base      TEXT
);

CREATE TABLE commandsdetails (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    sort           INTEGER,
    idtaskcommands INTEGER,
    name           VARCHAR(50),
    typecommand    INTEGER DEFAULT 1,
    textcommand    MEMO TEXT
);

CREATE TABLE tasksendreport (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask        INTEGER,
    DaysAmount    INTEGER DEFAULT 1,
    MailHost      TEXT,
    MailPort      TEXT DEFAULT '25',
    MailUsername  TEXT,
    MailPassword  PASSWORD TEXT,
    MailFrom      TEXT,
    MailTo        TEXT,
    MailSubject   TEXT,
    UseConnectSSL BOOLEAN TEXT DEFAULT 'N'
);

CREATE TABLE sendreportdetails (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    idtasksendreport INTEGER,
    idtask           INTEGER,
    typesendreport   INTEGER,
    Active           BOOLEAN TEXT DEFAULT 'N'
);

CREATE TABLE arhivepathcopy (
    id     INTEGER PRIMARY KEY AUTOINCREMENT,
    idtask INTEGER,
    name   TEXT
);

CREATE TABLE templatemask (
    id   INTEGER PRIMARY KEY AUTOINCREMENT,
    name VARCHAR(20) DEFAULT 'Шаблон',
    mask VARCHAR(256)
);

CREATE TABLE sysvars (
    name    TEXT,
    valbool BOOLEAN TEXT DEFAULT 'N',
    valint  INTEGER,
    valstr  TEXT
);

CREATE TABLE nexttasks (
    idtask             INTEGER,
    guid_task          VARCHAR(38),
    nametask           TEXT,
    datetime_start     DATETIME TEXT,
    datetime_start_str TEXT,
    datetime_last      DATETIME TEXT,
    datetime_last_str  TEXT,
    statuswork         TEXT
);

CREATE TABLE onlyonetasks (
    idtask         INTEGER,
    datetime_start DATETIME TEXT
);

CREATE TABLE journal (
    idtask          INTEGER,
    MessageDateTime DATETIME TEXT,
    standby         INTEGER,
    Message         TEXT,
    MessageFull     MEMO TEXT
);

CREATE TABLE arhivefile (
    idtask       INTEGER,
    FileName     TEXT,
    FileDateTime DATETIME TEXT,
    standby      INTEGER,
    FileFullPath MEMO TEXT
);

CREATE TABLE clientsmslot (
    Slot   TEXT,
    client INTEGER
);

-- One row per parameter name and at most one once-a-day mark per task: the index makes a
-- concurrent second append fail instead of leaving a duplicate behind.
CREATE UNIQUE INDEX sysvars_name ON sysvars (name);
CREATE UNIQUE INDEX onlyonetasks_idtask ON onlyonetasks (idtask);

-- The lookups every run and every journal truncation make.
CREATE INDEX journal_idtask ON journal (idtask, MessageDateTime);
CREATE INDEX journal_datetime ON journal (MessageDateTime);
CREATE INDEX arhivefile_idtask ON arhivefile (idtask, FileDateTime);
CREATE INDEX nexttasks_guid ON nexttasks (guid_task);
CREATE INDEX clientsmslot_slot ON clientsmslot (Slot);
