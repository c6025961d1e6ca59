-- Data for the query benchmark: one customer with 100 000 active interventions, loaded after
-- the demo schema. Texts vary in length around the cuts of the interventions statement (titles
-- above and below 50 characters, project data with line breaks), and every third intervention
-- has one planned activity, so the statement yields exactly one row per intervention.
BEGIN;
INSERT INTO GATStati VALUES (1, 'Nuova', 1, 0, 1);
INSERT INTO GATStati VALUES (2, 'Assegnata', 1, 1, 2);
INSERT INTO GATStati VALUES (3, 'In lavorazione', 1, 1, 3);
INSERT INTO GATStati VALUES (4, 'In attesa del cliente', 1, 0, 4);
INSERT INTO GATStati VALUES (5, 'Sospesa in attesa di materiale', 1, 0, 5);
INSERT INTO GATStati VALUES (7, 'Chiusa', 0, 1, 7);

INSERT INTO GATTecnici VALUES (1, 'Marco Bianchi', 'marco.bianchi@zelvanni.example', '+39 02 8899 4101', 'Sistemi', 1);
INSERT INTO GATTecnici VALUES (2, 'Giulia Ferrari', 'giulia.ferrari@zelvanni.example', '+39 02 8899 4102', 'Reti', 1);
INSERT INTO GATTecnici VALUES (3, 'Alessandro Esposito', 'alessandro.esposito@zelvanni.example', '+39 02 8899 4103', 'Postazioni di lavoro', 1);
INSERT INTO GATTecnici VALUES (4, 'Francesca Romano', 'francesca.romano@zelvanni.example', '+39 02 8899 4104', 'Applicativi gestionali', 1);
INSERT INTO GATTecnici VALUES (5, 'Luca Colombo', 'luca.colombo@zelvanni.example', '+39 02 8899 4105', 'Sistemi', 1);
INSERT INTO GATTecnici VALUES (6, 'Chiara Ricci', 'chiara.ricci@zelvanni.example', '+39 02 8899 4106', 'Help desk', 1);
INSERT INTO GATTecnici VALUES (7, 'Davide Marino', 'davide.marino@zelvanni.example', '+39 02 8899 4107', 'Reti', 1);
INSERT INTO GATTecnici VALUES (8, 'Maria Vittoria Santangelo', 'maria.vittoria.santangelo@zelvanni.example', '+39 02 8899 4108', 'Applicativi gestionali', 1);

INSERT INTO Clienti VALUES ('00001042', 'Officine Demo S.r.l.', '01234567890', '01234567890', 'Via dell''Industria 14', '20871', 'Vimercate', 'MB', '039 6081042', 'amministrazione@officinedemo.example', 1);

WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 100000)
INSERT INTO GATInterventi
SELECT k,
       CASE k % 6
         WHEN 0 THEN 'Stampante ufficio acquisti non stampa'
         WHEN 1 THEN 'Rallentamenti della rete nel magazzino durante il turno serale, postazione ' || k
         WHEN 2 THEN 'VPN: accesso negato da casa dopo il cambio password'
         WHEN 3 THEN 'Licenza del gestionale scaduta sul PC della reception (pratica ' || k || ')'
         WHEN 4 THEN 'Backup notturno non completato'
         ELSE 'Posta: caselle condivise non sincronizzate sul telefono del responsabile di produzione'
       END,
       'Segnalazione n. ' || k || ' aperta dal referente interno.' || char(13) || char(10) ||
       'Il problema si presenta ' ||
       CASE k % 3 WHEN 0 THEN 'ogni mattina all''accensione' WHEN 1 THEN 'solo dopo l''aggiornamento di sistema' ELSE 'in modo saltuario, senza un orario preciso' END ||
       '.' || char(13) || char(10) || 'Utente disponibile dalle 9 alle 13.',
       CASE k % 5 WHEN 0 THEN 1 WHEN 1 THEN 2 WHEN 2 THEN 3 WHEN 3 THEN 4 ELSE 5 END,
       1 + k % 8,
       'C00001042.' || (1 + k % 4),
       'Progetto ' || printf('P%05d', k % 997) || ' - Sede di Vimercate' || char(13) || char(10) ||
       'Referente: ufficio tecnico' || char(13) || char(10) ||
       CASE k % 2 WHEN 0 THEN 'Contratto di assistenza annuale, intervento in garanzia' ELSE 'Fuori contratto' END,
       'COMM-2026-' || printf('%06d', k),
       CASE k % 2 WHEN 0 THEN 'Hardware' ELSE 'Software' END,
       1 + k % 5,
       datetime('2026-01-01 08:00:00', '+' || (k % 340) || ' days', '+' || (k % 600) || ' minutes'),
       NULL
FROM n;

WITH RECURSIVE n(k) AS (SELECT 3 UNION ALL SELECT k + 3 FROM n WHERE k + 3 <= 100000)
INSERT INTO GATattivita (service_req_id_qn7, idtecnico, stato, from_time, to_time, descrizione)
SELECT k, 1 + (k * 7) % 8, 2,
       datetime('2026-12-14 09:00:00', '+' || (k % 60) || ' days', '+' || ((k % 16) * 30) || ' minutes'),
       NULL, 'Intervento presso la sede del cliente'
FROM n;

WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 3 FROM n WHERE k + 3 <= 100000)
INSERT INTO GATattivita (service_req_id_qn7, idtecnico, stato, from_time, to_time, descrizione)
SELECT k, 1 + k % 8, 1, datetime('2026-11-02 14:30:00', '+' || (k % 20) || ' days'),
       datetime('2026-11-02 15:30:00', '+' || (k % 20) || ' days'), 'Primo contatto telefonico'
FROM n;
COMMIT;
