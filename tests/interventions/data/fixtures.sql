-- Small fixtures for the interventions window, loaded after the demo schema.
-- Company 11111111111: interventions 101, 105 (a 51-character title) and 110 (exactly 50).
-- Company 22222222222: intervention 201 with two planned activities at the same start time.
-- Company 33333333333: only a closed intervention. Company O'Neil 1: a quote in its VAT number.
-- Company 55555555555: 1201 interventions, the widest title on the last row of the grid.
BEGIN;
INSERT INTO GATStati VALUES (1, 'Nuova', 1, 0, 1);
INSERT INTO GATStati VALUES (2, 'In lavorazione presso il laboratorio', 1, 1, 2);
INSERT INTO GATStati VALUES (7, 'Chiusa', 0, 1, 7);
INSERT INTO GATTecnici VALUES (1, 'Marco Bianchi', NULL, NULL, NULL, 1);
INSERT INTO GATTecnici VALUES (2, 'Maria Vittoria Santangelo', NULL, NULL, NULL, 1);
INSERT INTO Clienti VALUES ('00000111', 'Alfa S.r.l.', '11111111111', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1);
INSERT INTO Clienti VALUES ('00000222', 'Beta S.r.l.', '22222222222', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1);
INSERT INTO Clienti VALUES ('00000333', 'Gamma S.r.l.', '33333333333', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1);
INSERT INTO Clienti VALUES ('00000444', 'Delta S.r.l.', 'O''Neil 1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1);
INSERT INTO GATInterventi VALUES (101, 'Stampante guasta', 'Prima riga' || char(13) || char(10) || 'Seconda riga', 1, 1, 'C00000111.01', 'Progetto Uno' || char(13) || char(10) || 'Sede Due', 'COM-101', NULL, 1, '2026-11-01 08:00:00', NULL);
INSERT INTO GATInterventi VALUES (105, 'Titolo di cinquantuno caratteri per la prova 123456', 'Descrizione 105', 2, 2, 'C00000111.02', NULL, 'COM-105', NULL, 1, '2026-11-02 08:00:00', NULL);
INSERT INTO GATInterventi VALUES (110, 'Titolo di cinquanta caratteri esatti per la prova1', 'Descrizione 110', 1, 1, 'C00000111.03', NULL, NULL, NULL, 1, '2026-11-03 08:00:00', NULL);
INSERT INTO GATInterventi VALUES (201, 'Due attivita alla stessa ora', 'Descrizione 201', 1, 1, 'C00000222.01', NULL, NULL, NULL, 1, '2026-11-04 08:00:00', NULL);
INSERT INTO GATInterventi VALUES (301, 'Intervento chiuso', 'Descrizione 301', 7, 1, 'C00000333.01', NULL, NULL, NULL, 1, '2026-11-05 08:00:00', NULL);
INSERT INTO GATInterventi VALUES (401, 'Partita IVA con apice', 'Descrizione 401', 1, 1, 'C00000444.01', NULL, NULL, NULL, 1, '2026-11-06 08:00:00', NULL);
INSERT INTO Clienti VALUES ('00000555', 'Epsilon S.r.l.', '55555555555', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1);
INSERT INTO GATInterventi VALUES (5000, 'MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM', 'In fondo', 1, 1, 'C00000555.00', NULL, NULL, NULL, 1, '2026-11-07 08:00:00', NULL);
INSERT INTO GATInterventi
    WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1200)
    SELECT 5000 + k, 'Breve ' || k, NULL, 1, 1, 'C00000555.01', NULL, NULL, NULL, 1, '2026-11-08 08:00:00', NULL FROM n;
INSERT INTO GATattivita VALUES (1, 201, 1, 2, '2026-12-01 09:30:00', NULL, 'Prima');
INSERT INTO GATattivita VALUES (2, 201, 2, 2, '2026-12-01 09:30:00', NULL, 'Seconda');
INSERT INTO GATattivita VALUES (3, 201, 1, 2, '2026-12-02 09:30:00', NULL, 'Piu tardi');
INSERT INTO GATattivita VALUES (4, 105, 1, 1, '2026-11-20 10:00:00', NULL, 'Svolta');
INSERT INTO GATattivita VALUES (5, 105, 2, 2, '2026-12-03 14:15:00', NULL, 'Pianificata');
COMMIT;
