-- Tables of the help desk's database that the interventions query reads, in SQLite form.
-- Dates are text "yyyy-mm-dd hh:mi:ss", so they sort and compare as dates.

CREATE TABLE GATStati (
    idstato     INTEGER PRIMARY KEY,
    dsstato     VARCHAR(60) NOT NULL,
    flattivo    INTEGER NOT NULL DEFAULT 1,  -- 1: the intervention is still open
    flapp       INTEGER NOT NULL DEFAULT 0,  -- below 0: never shown to the customer
    ordine      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE GATTecnici (
    idtecnico   INTEGER PRIMARY KEY,
    dstecnico   VARCHAR(60) NOT NULL,
    email       VARCHAR(100),
    telefono    VARCHAR(30),
    reparto     VARCHAR(40),
    attivo      INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE Clienti (
    idconto         VARCHAR(8) PRIMARY KEY,
    ragionesociale  VARCHAR(100) NOT NULL,
    partitaiva      VARCHAR(11),
    codicefiscale   VARCHAR(16),
    indirizzo       VARCHAR(100),
    cap             VARCHAR(5),
    citta           VARCHAR(60),
    provincia       VARCHAR(2),
    telefono        VARCHAR(30),
    email           VARCHAR(100),
    idstato         INTEGER NOT NULL DEFAULT 1  -- 10 and above: account closed or blocked
);

CREATE TABLE GATInterventi (
    id                      INTEGER PRIMARY KEY,
    title                   VARCHAR(200) NOT NULL,
    description             TEXT,
    status                  INTEGER NOT NULL REFERENCES GATStati (idstato),
    sr_cust_tecnico         INTEGER NOT NULL REFERENCES GATTecnici (idtecnico),
    request_user_qn7        VARCHAR(20) NOT NULL,  -- "C", the customer account, "." and the contact
    sr_cust_datiprogetto    TEXT,
    sr_cust_commissione     VARCHAR(30),
    categoria               VARCHAR(40),
    priorita                INTEGER NOT NULL DEFAULT 3,
    created_at              DATETIME NOT NULL,
    updated_at              DATETIME
);

CREATE TABLE GATattivita (
    id                  INTEGER PRIMARY KEY,
    service_req_id_qn7  INTEGER NOT NULL REFERENCES GATInterventi (id),
    idtecnico           INTEGER NOT NULL REFERENCES GATTecnici (idtecnico),
    stato               INTEGER NOT NULL,  -- 1 done, 2 planned, 3 cancelled
    from_time           DATETIME NOT NULL,
    to_time             DATETIME,
    descrizione         VARCHAR(200)
);

CREATE INDEX GATattivita_intervento ON GATattivita (service_req_id_qn7, stato, from_time);
CREATE INDEX GATInterventi_utente ON GATInterventi (request_user_qn7);
CREATE INDEX Clienti_partitaiva ON Clienti (partitaiva);

-- Request messages turned into interventions or activities, each Message-ID once, with what
-- the requester wrote beside the intervention.
CREATE TABLE GATMessaggi (
    message_id          VARCHAR(998) PRIMARY KEY,
    intervento          INTEGER NOT NULL REFERENCES GATInterventi (id),
    tipo                VARCHAR(2) NOT NULL,  -- RA new request, OF offer, CM communication
    richiedente         TEXT,
    mittente            TEXT,
    telefono            TEXT,
    orario_contatto     TEXT,
    riferimento         TEXT,
    testo               TEXT,
    allegati            INTEGER NOT NULL DEFAULT 0,
    ricevuto_il         DATETIME NOT NULL
);
